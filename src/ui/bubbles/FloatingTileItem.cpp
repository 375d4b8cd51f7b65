/*
 * Merges the call's participants and screen shares into one ordered list of tiles and gives each
 * tile an id by its kind.
 */
#include "ui/bubbles/FloatingTileItem.h"

#include <QHash>

QList<FloatingTileItem> FloatingTileItem::row(const QList<CallParticipant> &participants,
                                              const QList<ScreenShare> &shares)
{
    QHash<QString, double> hues;
    QList<FloatingTileItem> tiles;
    tiles.reserve(participants.size() + shares.size());
    for (const CallParticipant &participant : participants) {
        // The first participant with an id sets the hue for that id; a later duplicate still gets
        // its tile but leaves the shares' colour alone.
        if (!hues.contains(participant.id)) {
            hues.insert(participant.id, participant.hue);
        }
        tiles.append({participant});
    }
    for (const ScreenShare &share : shares) {
        tiles.append({Share {share, hues.value(share.participantIdentity, kUnknownOwnerHue)}});
    }
    return tiles;
}

QString FloatingTileItem::id() const
{
    if (const Share *tile = share()) {
        // A share with id "42" becomes "screen:42", so it differs from a participant whose id is
        // "42".
        return kSharePrefix + tile->share.id;
    }
    return std::get<CallParticipant>(content).id;
}
