/*
 * Maps the media layer's connection quality to the roster's enum, and turns the two bad levels
 * into a text for the bubble.
 */
#include "call/CallConnectionQuality.h"

#include "foundation/Localization.h"

CallConnectionQuality connectionQualityFrom(MediaConnectionQuality quality)
{
    switch (quality) {
    case MediaConnectionQuality::excellent: return CallConnectionQuality::excellent;
    case MediaConnectionQuality::good: return CallConnectionQuality::good;
    case MediaConnectionQuality::poor: return CallConnectionQuality::poor;
    case MediaConnectionQuality::lost: return CallConnectionQuality::lost;
    case MediaConnectionQuality::unknown: break;
    }
    return CallConnectionQuality::unknown;
}

QString connectionQualityLabel(const Localization &localization, CallConnectionQuality quality, const QString &name,
                               bool isLocal)
{
    QString key;
    switch (quality) {
    case CallConnectionQuality::poor: key = QStringLiteral("room.bubbles.connectionPoor"); break;
    case CallConnectionQuality::lost: key = QStringLiteral("room.bubbles.connectionLost"); break;
    // An unknown quality stays silent just like a good one, so nothing is announced before a bad
    // level is reported.
    case CallConnectionQuality::unknown:
    case CallConnectionQuality::excellent:
    case CallConnectionQuality::good: return {};
    }
    // The own bubble has separate texts without a name: poor looks up
    // "room.bubbles.connectionPoorSelf" for the local participant, and
    // "room.bubbles.connectionPoor" with the name filled in for others.
    if (isLocal) {
        return localization.text(key + QStringLiteral("Self"));
    }
    return localization.format(key, {name});
}
