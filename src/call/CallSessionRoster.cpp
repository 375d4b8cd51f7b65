#include "call/CallSession.h"
#include "call/SoundCuePlayer.h"
#include "foundation/Localization.h"

#include <QMetaObject>

#include <algorithm>

namespace {

QSet<QString> identitiesOf(const QList<CallParticipant> &participants)
{
    QSet<QString> identities;
    for (const CallParticipant &participant : participants) {
        identities.insert(participant.id);
    }
    return identities;
}

QPointer<MediaVideoTrack> cameraTrackOf(const MediaParticipant &participant)
{
    for (const MediaTrackPublication &track : participant.tracks) {
        if (track.source == MediaTrackSource::camera && track.videoTrack) {
            return track.videoTrack;
        }
    }
    return nullptr;
}

} // namespace

// A change to the roster only marks it stale: the roster is rebuilt from the
// room's present state on a later turn (markRosterStale says which), and
// whatever reads it before then brings it up to date first.
void CallSession::followRoster()
{
    m_rosterRebuildTimer.setSingleShot(true);
    connect(&m_rosterRebuildTimer, &QTimer::timeout, this, &CallSession::refreshRosterIfStale);
    MediaRoom *room = m_room.get();
    connect(room, &MediaRoom::participantConnected, this, &CallSession::markRosterStale);
    connect(room, &MediaRoom::participantDisconnected, this, &CallSession::markRosterStale);
    connect(room, &MediaRoom::participantMetadataChanged, this, &CallSession::markRosterStale);
    connect(room, &MediaRoom::connectionQualityChanged, this, &CallSession::markRosterStale);
    connect(room, &MediaRoom::activeSpeakersChanged, this, &CallSession::markRosterStale);
    connect(room, &MediaRoom::trackPublished, this, &CallSession::markRosterStale);
    connect(room, &MediaRoom::trackUnpublished, this, &CallSession::markRosterStale);
    connect(room, &MediaRoom::trackMutedChanged, this, &CallSession::markRosterStale);
    // A track received only now shows in the roster (a camera's picture).
    connect(room, &MediaRoom::trackSubscribed, this, &CallSession::markRosterStale);
    // Strokes are placed by a share's aspect, so a size change must reach
    // the share list.
    connect(room, &MediaRoom::trackDimensionsChanged, this, &CallSession::markRosterStale);
}

// Never suspends, so nothing else of the engine runs in between.
void CallSession::rebuildRoster()
{
    m_isRosterStale = false;
    const QList<CallParticipant> previous = participants();
    const std::optional<MediaParticipant> local = m_room->localParticipant();
    const QList<MediaParticipant> shown = CallParticipant::ordered(local, m_room->remoteParticipants());
    QList<CallParticipant> current;
    for (qsizetype position = 0; position < shown.size(); ++position) {
        const MediaParticipant &participant = shown.at(position);
        current.append(entryFor(participant, position, local && participant.identity == local->identity));
    }
    setParticipants(current);
    m_roomAudio->feed();
    m_sharePublisher->reconcile(*m_room);
    setScreenShares(ScreenShare::shares(shown));
    const bool pinnedIsGone = m_pinnedShareId
        && std::none_of(m_screenShares.cbegin(), m_screenShares.cend(),
                        [this](const ScreenShare &share) { return share.id == *m_pinnedShareId; });
    if (pinnedIsGone) {
        setPinnedShareId(std::nullopt);
    }
    // Drawing goes with the share it drew on, so later clicks stay clicks.
    if (!pinnedShareIndex()) {
        setDrawingEnabled(false);
    }
    announceRosterChange(previous, current);
    m_rosterRebuildTimer.stop();
    m_sinceRosterRebuild.start();
}

// A busy room's thousand changes a second cost a few rebuilds, not a
// thousand: a rebuild reads the room as it is now, so one serves them all.
// A change is shown on the next turn. But a room that takes a server's burst
// a part a turn, with more of it still waiting, would have the roster of
// hundreds rebuilt (and the views follow it) after every part, costing more
// than the parts themselves: while news waits, a rebuild comes at most once
// in the cadence's window, counted from the end of the last so that the
// event loop keeps most of its time however long a rebuild takes.
void CallSession::markRosterStale()
{
    if (m_isRosterStale) {
        return;
    }
    m_isRosterStale = true;
    const std::chrono::milliseconds sinceRebuild(m_sinceRosterRebuild.isValid() ? m_sinceRosterRebuild.elapsed()
                                                                                : kRosterCadence.count());
    if (m_room->hasNewsWaiting() && sinceRebuild < kRosterCadence) {
        m_rosterRebuildTimer.start(kRosterCadence - sinceRebuild);
    } else {
        QMetaObject::invokeMethod(
            this, [this] { refreshRosterIfStale(); }, Qt::QueuedConnection);
    }
}

void CallSession::refreshRosterIfStale()
{
    if (m_isRosterStale) {
        rebuildRoster();
    }
}

CallParticipant CallSession::entryFor(const MediaParticipant &participant, qsizetype position, bool isLocal)
{
    const std::optional<ParticipantMetadata> about = metadata(participant);
    std::optional<QString> avatarKey = about ? about->avatarUrl : std::nullopt;
    if (isLocal && m_localAvatarKey) {
        avatarKey = m_localAvatarKey;
    }
    QString name = participant.name;
    if (name.isEmpty() && isLocal && ownDisplayName) {
        name = ownDisplayName();
    }
    return CallParticipant {
        .id = participant.identity,
        .displayName = name.isEmpty() ? participant.identity : name,
        .isLocal = isLocal,
        .isSpeaking = participant.isSpeaking,
        .isMicrophoneEnabled = participant.isMicrophoneEnabled(),
        .isCameraEnabled = participant.isCameraEnabled(),
        .connectionQuality = connectionQualityFrom(participant.connectionQuality),
        .volume = volume(participant.identity),
        .hue = CallParticipant::hueAt(position),
        .videoTrack = cameraTrackOf(participant),
        .isRoomCreator = about && about->creator == true,
        .isVideoLocallyHidden = m_locallyHiddenVideo.contains(participant.identity),
        .avatarKey = avatarKey,
    };
}

// Each distinct text is decoded once per call, the undecodable ones too.
std::optional<ParticipantMetadata> CallSession::metadata(const MediaParticipant &participant)
{
    if (participant.metadata.isEmpty()) {
        return std::nullopt;
    }
    const auto cached = m_metadataCache.constFind(participant.metadata);
    if (cached != m_metadataCache.cend()) {
        return *cached;
    }
    const std::optional<ParticipantMetadata> decoded = ParticipantMetadata::parse(participant.metadata);
    // Participants can change their metadata as often as they like; what the
    // roster shows now is decoded again at once.
    if (m_metadataCache.size() >= kLargestMetadataCache) {
        m_metadataCache.clear();
    }
    m_metadataCache.insert(participant.metadata, decoded);
    return decoded;
}

// Silent while the roster first fills after joining, and when it empties
// with a room that has ended the call: the room ends it at once and reports
// the end on a later turn, so a rebuild in between finds everyone gone.
// Otherwise one cue for any number who joined, then one for any number who
// left.
void CallSession::announceRosterChange(const QList<CallParticipant> &previous, const QList<CallParticipant> &current)
{
    if (previous.isEmpty() || m_room->connectionState() == MediaConnectionState::disconnected) {
        return;
    }
    const QSet<QString> before = identitiesOf(previous);
    const QSet<QString> after = identitiesOf(current);
    if (!(after - before).isEmpty()) {
        playCue(CallCue::joined);
    }
    if (!(before - after).isEmpty()) {
        playCue(CallCue::left);
    }
}

void CallSession::playCue(CallCue cue)
{
    if (!m_cues) {
        m_cues = std::make_unique<SoundCuePlayer>();
    }
    m_cues->play(cue);
}

void CallSession::setCuePlayer(std::unique_ptr<CuePlayer> player)
{
    m_cues = std::move(player);
}

QString CallSession::authorName(const ChatMessage &message, const QString &unknown,
                                const Localization &localization) const
{
    if (message.authorName && !message.authorName->isEmpty()) {
        return *message.authorName;
    }
    if (const std::optional<QString> name = rosterName(message.authorIdentity)) {
        return *name;
    }
    if (message.authorIdentity.startsWith(QLatin1String("guest_"))) {
        return localization.text(QStringLiteral("room.bubbles.guest"));
    }
    return unknown;
}

void CallSession::setLocalAvatarKey(const std::optional<QString> &key)
{
    if (key != m_localAvatarKey) {
        m_localAvatarKey = key;
        emit localAvatarKeyChanged();
        rebuildRoster();
    }
}

void CallSession::setParticipants(const QList<CallParticipant> &participants)
{
    if (participants != this->participants()) {
        m_participants = participants;
        emit participantsChanged();
    }
}

void CallSession::setScreenShares(const QList<ScreenShare> &shares)
{
    if (shares != m_screenShares) {
        m_screenShares = shares;
        emit screenSharesChanged();
    }
}

// The state of one call, which a rejoin keeps and leaving ends.
void CallSession::forgetCall()
{
    setParticipants({});
    setScreenShares({});
    setPinnedShareId(std::nullopt);
    setPendingRemoval(std::nullopt);
    m_metadataCache.clear();
    m_dataQuota.clear();
    setIsMicrophoneEnabled(false);
    setIsCameraEnabled(false);
    const bool wasDeafened = isDeafened();
    m_volumes->clear();
    if (wasDeafened) {
        emit isDeafenedChanged();
    }
    m_locallyHiddenVideo.clear();
    m_chat->clear();
    m_presence->clear();
    m_strokes->setStrokes({});
    m_strokes->setBurnIn({});
    // A call that ended without a leave takes its shares, and the attempts
    // still starting, with it.
    m_sharePublisher->stopAll();
}
