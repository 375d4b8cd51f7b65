#pragma once

#include <QHash>
#include <QString>

#include <chrono>

// How many data messages of each sender the call engine reads in a second.
// A flooding participant must not keep the engine busy nor grow the call's
// stores at the pace of its sending: what passes the quota is dropped, and
// said once per sender until the quota is cleared (the call ends).
class DataMessageQuota
{
public:
    // Drawing, the busiest traffic, sends about sixty a second.
    static constexpr int kMostPerSecond = 200;

    // Counts the message in; false when it passes the sender's quota.
    bool admits(const QString &sender, std::chrono::milliseconds now);
    void clear() { m_senders.clear(); }

private:
    // Messages received from one sender in the current second.
    struct Sender
    {
        std::chrono::milliseconds secondStart {0};
        int received = 0;
        bool isReported = false;
    };

    QHash<QString, Sender> m_senders;
};
