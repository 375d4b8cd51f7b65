/*
 * Keeps the latest claim of each identity and lets holder() pick the strongest live one, favouring
 * its previous answer in m_incumbent so that the microphone does not flip between close scores.
 */
#include "roomaudio/MicClaimBook.h"

#include "roomaudio/IdentityOrder.h"

void MicClaimBook::record(const QString &identity, double score, Clock::time_point now)
{
    m_claims.insert_or_assign(identity, Claim {score, now});
}

void MicClaimBook::withdraw(const QString &identity)
{
    m_claims.erase(identity);
    if (m_incumbent == identity) {
        m_incumbent.reset();
    }
}

std::optional<QString> MicClaimBook::holder(Clock::time_point now)
{
    // Expiry comes first, so a stale claim can neither win nor protect the incumbent; one exactly
    // 700 ms old still counts.
    std::erase_if(m_claims, [&](const auto &entry) { return now - entry.second.arrivedAt > claimLifetime; });

    const std::pair<const QString, Claim> *best = nullptr;
    for (const auto &entry : m_claims) {
        // Equal scores go to the lower identity, the same on every device.
        if (!best || entry.second.score > best->second.score
            || (entry.second.score == best->second.score && codePointLess(entry.first, best->first))) {
            best = &entry;
        }
    }
    if (!best) {
        m_incumbent.reset();
        return std::nullopt;
    }
    const auto incumbentClaim = m_incumbent ? m_claims.find(*m_incumbent) : m_claims.end();
    // An incumbent at 0.5 stays against 0.6 but yields at 0.625.
    const bool incumbentHolds = incumbentClaim != m_claims.end() && incumbentClaim->first != best->first
        && best->second.score < takeOverFactor * incumbentClaim->second.score;
    if (!incumbentHolds) {
        m_incumbent = best->first;
    }
    return m_incumbent;
}
