/*
 * Picks the text for a link's remaining time: no expiry, expired, hours or minutes.
 */
#include "ui/workspacewindow/ExpiryText.h"

#include "foundation/Localization.h"

#include <cmath>

QString ExpiryText::of(const std::optional<QDateTime> &expiresAt, const QDateTime &now,
                       const Localization &localization)
{
    if (!expiresAt) {
        return localization.text(QStringLiteral("workspace.roomSettings.noExpiry"));
    }
    const double seconds = double(now.msecsTo(*expiresAt)) / 1000.0;
    if (seconds <= 0) {
        return localization.text(QStringLiteral("workspace.roomSettings.expired"));
    }
    // Rounded to the nearest hour: 1800 seconds give 1 hour, while 1799 give 0 and fall through to
    // 30 minutes.
    const qint64 hours = qint64(std::round(seconds / 3600.0));
    if (hours >= 1) {
        return localization.format(QStringLiteral("workspace.roomSettings.expiresInHours"), {hours});
    }
    // 20 seconds would round to 0 minutes, so 1 is shown.
    const qint64 minutes = std::max<qint64>(1, qint64(std::round(seconds / 60.0)));
    return localization.format(QStringLiteral("workspace.roomSettings.expiresInMinutes"), {minutes});
}
