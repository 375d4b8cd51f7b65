#include "ui/sharestage/BubbleFieldModel.h"
#include "ui/kit/Connections.h"

#include "call/CallSession.h"
#include "foundation/AppEnvironment.h"
#include "ui/kit/AvatarAddress.h"

BubbleFieldModel::BubbleFieldModel(QObject *parent)
    : QObject(parent)
    , m_apiBaseURL(AppEnvironment::apiBaseURL())
    , m_entries(new BubbleFieldRows(this))
{
}

BubbleFieldEntry BubbleFieldModel::entry(const CallParticipant &participant, const Surroundings &surroundings)
{
    BubbleFieldEntry entry;
    entry.key = participant.id;
    entry.participant = participant;
    entry.isHandRaised = surroundings.raisedHands.contains(participant.id);
    entry.isScreenSharing = surroundings.sharingIdentities.contains(participant.id);
    const auto reaction = surroundings.reactions.constFind(participant.id);
    if (reaction != surroundings.reactions.cend()) {
        entry.reaction = *reaction;
    }
    if (participant.isLocal) {
        entry.transientLabel = surroundings.ownTransientLabel;
    }
    entry.showsVideo = participant.videoTrack && participant.isCameraEnabled && !participant.isVideoLocallyHidden;
    entry.isMirrored = participant.isLocal && surroundings.isOwnCameraMirrored;
    entry.avatarURL = AvatarAddress::resolve(participant.avatarKey, surroundings.apiBaseURL);
    return entry;
}

CallSession *BubbleFieldModel::session() const
{
    return m_session;
}

void BubbleFieldModel::setSession(CallSession *session)
{
    if (session == m_session) {
        return;
    }
    m_session = session;
    disconnectAll(m_sessionConnections);
    if (session) {
        m_sessionConnections = {
            connect(session->roster(), &CallRoster::participantsChanged, this, &BubbleFieldModel::rebuild),
            connect(session->roster(), &CallRoster::screenSharesChanged, this, &BubbleFieldModel::rebuild),
            connect(session->cameraEffects(), &CallCameraEffects::ownTransientLabelChanged, this,
                    &BubbleFieldModel::rebuild),
            connect(session->presence(), &CallPresenceStore::raisedHandsChanged, this, &BubbleFieldModel::rebuild),
            connect(session->presence(), &CallPresenceStore::reactionsChanged, this, &BubbleFieldModel::rebuild),
            connect(&session->ownMedia()->deviceSettings(), &DeviceSettings::isMirroredChanged, this,
                    &BubbleFieldModel::rebuild),
        };
    }
    emit sessionChanged();
    rebuild();
}

void BubbleFieldModel::setAPIBaseURL(const QUrl &address)
{
    if (address != m_apiBaseURL) {
        m_apiBaseURL = address;
        emit apiBaseURLChanged();
        rebuild();
    }
}

BubbleFieldModel::Surroundings BubbleFieldModel::surroundings() const
{
    Surroundings around;
    around.apiBaseURL = m_apiBaseURL;
    if (!m_session) {
        return around;
    }
    for (const ScreenShare &share : m_session->roster()->screenShares()) {
        around.sharingIdentities.insert(share.participantIdentity);
    }
    around.raisedHands = m_session->presence()->raisedHands();
    around.reactions = m_session->presence()->reactions();
    around.ownTransientLabel = m_session->cameraEffects()->ownTransientLabel();
    around.isOwnCameraMirrored = m_session->ownMedia()->deviceSettings().isMirrored();
    return around;
}

void BubbleFieldModel::rebuild()
{
    QList<BubbleFieldEntry> next;
    if (m_session) {
        const Surroundings around = surroundings();
        for (const CallParticipant &participant : m_session->roster()->participants()) {
            next.append(entry(participant, around));
        }
    }
    m_entries->setRows(next);
}

QVariant BubbleFieldRows::data(const QModelIndex &index, int role) const
{
    const BubbleFieldEntry *found = rowAt(index);
    if (!found) {
        return {};
    }
    const BubbleFieldEntry &entry = *found;
    const CallParticipant &participant = entry.participant;
    switch (role) {
    case IdentityRole: return participant.id;
    case DisplayNameRole: return participant.displayName;
    case HueRole: return participant.hue;
    case IsLocalRole: return participant.isLocal;
    case IsSpeakingRole: return participant.isSpeaking;
    case IsMutedRole: return !participant.isMicrophoneEnabled;
    case IsHighlightedRole: return participant.isLocal;
    case IsHandRaisedRole: return entry.isHandRaised;
    case IsLocallyMutedRole: return participant.volume == 0;
    case IsScreenSharingRole: return entry.isScreenSharing;
    case ConnectionQualityRole: return static_cast<int>(participant.connectionQuality);
    case ReactionRole: return entry.reaction ? QVariant(*entry.reaction) : QVariant();
    case TransientLabelRole: return entry.transientLabel ? QVariant(*entry.transientLabel) : QVariant();
    case ShowsVideoRole: return entry.showsVideo;
    case VideoTrackRole: return QVariant::fromValue(static_cast<QObject *>(participant.videoTrack.data()));
    case IsMirroredRole: return entry.isMirrored;
    case AvatarURLRole: return entry.avatarURL ? QVariant(*entry.avatarURL) : QVariant();
    case IsRoomCreatorRole: return participant.isRoomCreator;
    case VolumeRole: return participant.volume;
    case IsVideoHiddenRole: return participant.isVideoLocallyHidden;
    case IsCameraEnabledRole: return participant.isCameraEnabled;
    case AvatarKeyRole: return participant.avatarKey.value_or(QString());
    default: return {};
    }
}

QHash<int, QByteArray> BubbleFieldRows::roleNames() const
{
    return {
        {IdentityRole, "identity"},
        {DisplayNameRole, "displayName"},
        {HueRole, "hue"},
        {IsLocalRole, "isLocal"},
        {IsSpeakingRole, "isSpeaking"},
        {IsMutedRole, "isMuted"},
        {IsHighlightedRole, "isHighlighted"},
        {IsHandRaisedRole, "isHandRaised"},
        {IsLocallyMutedRole, "isLocallyMuted"},
        {IsScreenSharingRole, "isScreenSharing"},
        {ConnectionQualityRole, "connectionQuality"},
        {ReactionRole, "reaction"},
        {TransientLabelRole, "transientLabel"},
        {ShowsVideoRole, "showsVideo"},
        {VideoTrackRole, "videoTrack"},
        {IsMirroredRole, "isMirrored"},
        {AvatarURLRole, "avatarURL"},
        {IsRoomCreatorRole, "isRoomCreator"},
        {VolumeRole, "volume"},
        {IsVideoHiddenRole, "isVideoHidden"},
        {IsCameraEnabledRole, "isCameraEnabled"},
        {AvatarKeyRole, "avatarKey"},
    };
}
