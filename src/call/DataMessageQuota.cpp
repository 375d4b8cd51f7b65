/*
 * Counts each sender's messages in windows of one second, opened by a message rather than by a
 * timer.
 */
#include "call/DataMessageQuota.h"

#include "foundation/Log.h"

bool DataMessageQuota::admits(const QString &sender, std::chrono::milliseconds now)
{
    Sender &quota = m_senders[sender];
    // A time earlier than the window's start also opens a new one, while isReported survives,
    // keeping the log to one line per sender.
    if (now - quota.secondStart >= std::chrono::seconds(1) || now < quota.secondStart) {
        quota.secondStart = now;
        quota.received = 0;
    }
    if (quota.received < kMostPerSecond) {
        ++quota.received;
        return true;
    }
    if (!quota.isReported) {
        quota.isReported = true;
        Log::write(
            Log::Category::call,
            QStringLiteral("data messages from %1 dropped: more than %2 a second").arg(sender).arg(kMostPerSecond));
    }
    return false;
}
