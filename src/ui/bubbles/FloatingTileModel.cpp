/*
 * Flattens tiles into rows of plain values and hands those values to QML by role.
 * FloatingTileRow::of() branches on the kind of tile: a participant's row is filled from the
 * participant and the session's current state, a share's row from the tile and the localized
 * texts. The values are taken when the row is built, so a later change in the session shows only
 * once the row is built again. A new value for the view needs a field, a role, a case in data()
 * and a name in roleNames().
 */
#include "ui/bubbles/FloatingTileModel.h"

#include "call/CallPresenceStore.h"
#include "call/CallSession.h"
#include "call/DeviceSettings.h"
#include "foundation/Localization.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <algorithm>

namespace {

FloatingTileRow participantRow(const CallParticipant &participant, const CallSession &session)
{
    FloatingTileRow row;
    // This is the same string that FloatingTileItem::id() returns for a participant, so both
    // branches of of() key their rows by tile id.
    row.key = participant.id;
    row.displayName = participant.displayName;
    row.hue = participant.hue;
    row.isLocal = participant.isLocal;
    row.isSpeaking = participant.isSpeaking;
    row.isMuted = !participant.isMicrophoneEnabled;
    row.isHandRaised = session.presence()->raisedHands().contains(participant.id);
    // Muted here means a playback volume of exactly 0, which is independent of isMuted above: a
    // participant can be either, both or neither.
    row.isLocallyMuted = participant.volume == 0;
    const QList<ScreenShare> &shares = session.roster()->screenShares();
    // Matches on the same identity that FloatingTileItem::row() uses to colour a share. One match
    // is enough, so several shares by one participant give the same result as one.
    row.isScreenSharing = std::any_of(shares.begin(), shares.end(), [&participant](const ScreenShare &share) {
        return share.participantIdentity == participant.id;
    });
    row.connectionQuality = int(participant.connectionQuality);
    // A participant without a reaction gets a default value here, not an error.
    row.reaction = session.presence()->reactions().value(participant.id);
    // The label belongs to the local camera effects, so the rows of remote participants keep it
    // empty.
    if (participant.isLocal) {
        row.transientLabel = session.cameraEffects()->ownTransientLabelText();
    }
    row.videoTrack = participant.videoTrack;
    row.isCameraEnabled = participant.isCameraEnabled;
    row.isVideoLocallyHidden = participant.isVideoLocallyHidden;
    // The local setting is copied into every participant's row, remote ones included, so
    // isMirrored alone does not say that a bubble is to be flipped; it has to be read together
    // with isLocal.
    row.isMirrored = session.ownMedia()->deviceSettings().isMirrored();
    row.avatarKey = participant.avatarKey.value_or(QString());
    row.accessibleLabel = participant.displayName;
    return row;
}

} // namespace

FloatingTileRow FloatingTileRow::of(const FloatingTileItem &tile, const CallSession &session, const Localization &l)
{
    if (const CallParticipant *participant = tile.participant()) {
        return participantRow(*participant, session);
    }
    // The variant has two alternatives, so a tile that is no participant is a share. A third
    // alternative would need its own branch before this line, because share() would then return
    // null.
    const FloatingTileItem::Share &share = *tile.share();
    FloatingTileRow row;
    // The key carries the "screen:" prefix while shareId below keeps the bare id: share "42" has
    // key "screen:42" and shareId "42".
    row.key = tile.id();
    row.isShare = true;
    row.displayName = shareLabel(share.share, l);
    row.hue = share.hue;
    row.videoTrack = share.share.track;
    row.shareId = share.share.id;
    row.accessibleLabel = l.format(QStringLiteral("floating.openShareFullSize"), {row.displayName});
    return row;
}

QString FloatingTileRow::shareLabel(const ScreenShare &share, const Localization &l)
{
    const QStringList pieces = share.participantName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Skipping empty parts makes " Blue  Team" give "Blue" despite the extra spaces. A name that
    // is empty or only spaces leaves no pieces, and calling first() on an empty list is not
    // allowed, so the name is then used as it is.
    const QString first = pieces.isEmpty() ? share.participantName : pieces.first();
    if (!share.label.isEmpty()) {
        return l.format(QStringLiteral("floating.screenLabelNamed"), {first, share.label});
    }
    return l.format(QStringLiteral("floating.screenLabel"), {first});
}

QVariant FloatingTileModel::data(const QModelIndex &index, int role) const
{
    const FloatingTileRow *row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case TileIdRole: return row->key;
    case IsShareRole: return row->isShare;
    case DisplayNameRole: return row->displayName;
    case HueRole: return row->hue;
    case IsLocalRole: return row->isLocal;
    case IsSpeakingRole: return row->isSpeaking;
    case IsMutedRole: return row->isMuted;
    case IsHandRaisedRole: return row->isHandRaised;
    case IsLocallyMutedRole: return row->isLocallyMuted;
    case IsScreenSharingRole: return row->isScreenSharing;
    case ConnectionQualityRole: return row->connectionQuality;
    case ReactionRole: return row->reaction;
    case TransientLabelRole: return row->transientLabel;
    // The cast stores the track as a plain QObject pointer, a type QML can read from a variant.
    // QPointer clears itself when the track is destroyed, so the view then gets null and not a
    // dangling pointer.
    case VideoTrackRole: return QVariant::fromValue(static_cast<QObject *>(row->videoTrack.data()));
    case IsCameraEnabledRole: return row->isCameraEnabled;
    case IsVideoLocallyHiddenRole: return row->isVideoLocallyHidden;
    case IsMirroredRole: return row->isMirrored;
    case AvatarKeyRole: return row->avatarKey;
    case ShareIdRole: return row->shareId;
    case AccessibleLabelRole: return row->accessibleLabel;
    default: return {};
    }
}

QHash<int, QByteArray> FloatingTileModel::roleNames() const
{
    // Delegates bind to these names, so renaming one breaks the QML that uses it, and a role left
    // out here cannot be reached by name.
    return {{TileIdRole, "tileId"},
            {IsShareRole, "isShare"},
            {DisplayNameRole, "displayName"},
            {HueRole, "hue"},
            {IsLocalRole, "isLocal"},
            {IsSpeakingRole, "isSpeaking"},
            {IsMutedRole, "isMuted"},
            {IsHandRaisedRole, "isHandRaised"},
            {IsLocallyMutedRole, "isLocallyMuted"},
            {IsScreenSharingRole, "isScreenSharing"},
            {ConnectionQualityRole, "connectionQuality"},
            {ReactionRole, "reaction"},
            {TransientLabelRole, "transientLabel"},
            {VideoTrackRole, "videoTrack"},
            {IsCameraEnabledRole, "isCameraEnabled"},
            {IsVideoLocallyHiddenRole, "isVideoLocallyHidden"},
            {IsMirroredRole, "isMirrored"},
            {AvatarKeyRole, "avatarKey"},
            {ShareIdRole, "shareId"},
            {AccessibleLabelRole, "accessibleLabel"}};
}
