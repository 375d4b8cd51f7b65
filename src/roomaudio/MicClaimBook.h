#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <optional>

// Who among the devices of one room holds the room microphone. A holder keeps
// it until a rival claims at least 25 % more strongly, or until its own claims
// stop arriving for more than 0.7 s, or until it withdraws.
class MicClaimBook
{
public:
    // Claims are dated on a monotonic clock so that a change of the wall
    // clock cannot revive or expire them.
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds claimLifetime {700};
    static constexpr double takeOverFactor = 1.25;

    struct Claim
    {
        double score = 0; // 0 … 1
        Clock::time_point arrivedAt {};

        bool operator==(const Claim &) const = default;
    };

    const std::map<QString, Claim> &claims() const { return m_claims; }
    const std::optional<QString> &incumbent() const { return m_incumbent; }

    // Replaces the identity's earlier claim.
    void record(const QString &identity, double score, Clock::time_point now);
    // Removes the identity's claim; an incumbent that withdraws holds nothing.
    void withdraw(const QString &identity);

    // Drops the claims older than claimLifetime from the book and returns the
    // holder, who becomes the incumbent; none when no claim is left.
    std::optional<QString> holder(Clock::time_point now);

    bool operator==(const MicClaimBook &) const = default;

private:
    std::map<QString, Claim> m_claims;
    std::optional<QString> m_incumbent;
};
