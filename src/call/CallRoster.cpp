#include "call/CallRoster.h"

#include "call/CallRoomAudioLink.h"
#include "call/CallSession.h"
#include "call/SoundCuePlayer.h"
#include "service/APIError.h"
#include "share/ScreenSharePublisher.h"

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

CallRoster::CallRoster(const CallSession &call, WorkspacesAPI api, MediaRoom &room, CallRoomAudioLink &roomAudio,
                       ScreenSharePublisher &sharePublisher, QObject *parent)
    : QObject(parent)
    , m_call(call)
    , m_api(std::move(api))
    , m_room(room)
    , m_roomAudio(roomAudio)
    , m_sharePublisher(sharePublisher)
    , m_volumes(std::make_unique<CallVolumes>(room))
{
    followRoom();
}

CallRoster::~CallRoster() = default;

// A change to the roster only marks it stale: the roster is rebuilt from the
// room's present state on a later turn (markStale says which), and whatever
// reads it before then brings it up to date first.
void CallRoster::followRoom()
{
    m_rebuildTimer.setSingleShot(true);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &CallRoster::refreshIfStale);
    MediaRoom *room = &m_room;
    connect(room, &MediaRoom::participantConnected, this, &CallRoster::markStale);
    connect(room, &MediaRoom::participantDisconnected, this, &CallRoster::markStale);
    connect(room, &MediaRoom::participantMetadataChanged, this, &CallRoster::markStale);
    connect(room, &MediaRoom::connectionQualityChanged, this, &CallRoster::markStale);
    connect(room, &MediaRoom::activeSpeakersChanged, this, &CallRoster::markStale);
    connect(room, &MediaRoom::trackPublished, this, &CallRoster::markStale);
    connect(room, &MediaRoom::trackUnpublished, this, &CallRoster::markStale);
    connect(room, &MediaRoom::trackMutedChanged, this, &CallRoster::markStale);
    // A track received only now shows in the roster (a camera's picture),
    // and plays at the volume chosen for its participant.
    connect(room, &MediaRoom::trackSubscribed, this, &CallRoster::markStale);
    connect(room, &MediaRoom::trackSubscribed, this,
            [this](const QString &identity) { m_volumes->applyToNewTrack(identity); });
    // Strokes are placed by a share's aspect, so a size change must reach
    // the share list.
    connect(room, &MediaRoom::trackDimensionsChanged, this, &CallRoster::markStale);
}

// Never suspends, so nothing else of the engine runs in between.
void CallRoster::rebuild()
{
    m_isStale = false;
    const QList<CallParticipant> previous = m_participants;
    const std::optional<MediaParticipant> local = m_room.localParticipant();
    const QList<MediaParticipant> shown = CallParticipant::ordered(local, m_room.remoteParticipants());
    QList<CallParticipant> current;
    for (qsizetype position = 0; position < shown.size(); ++position) {
        const MediaParticipant &participant = shown.at(position);
        current.append(entryFor(participant, position, local && participant.identity == local->identity));
    }
    setParticipants(current);
    m_roomAudio.feed();
    m_sharePublisher.reconcile(m_room);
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
    announceChange(previous, current);
    m_rebuildTimer.stop();
    m_sinceRebuild.start();
}

// A busy room's thousand changes a second cost a few rebuilds, not a
// thousand: a rebuild reads the room as it is now, so one serves them all.
// A change is shown on the next turn. But a room that takes a server's burst
// a part a turn, with more of it still waiting, would have the roster of
// hundreds rebuilt (and the views follow it) after every part, costing more
// than the parts themselves: while news waits, a rebuild comes at most once
// in the cadence's window, counted from the end of the last so that the
// event loop keeps most of its time however long a rebuild takes.
void CallRoster::markStale()
{
    if (m_isStale) {
        return;
    }
    m_isStale = true;
    const std::chrono::milliseconds sinceRebuild(m_sinceRebuild.isValid() ? m_sinceRebuild.elapsed()
                                                                          : kRosterCadence.count());
    if (m_room.hasNewsWaiting() && sinceRebuild < kRosterCadence) {
        m_rebuildTimer.start(kRosterCadence - sinceRebuild);
    } else {
        QMetaObject::invokeMethod(
            this, [this] { refreshIfStale(); }, Qt::QueuedConnection);
    }
}

void CallRoster::refreshIfStale()
{
    if (m_isStale) {
        rebuild();
    }
}

CallParticipant CallRoster::entryFor(const MediaParticipant &participant, qsizetype position, bool isLocal)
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
std::optional<ParticipantMetadata> CallRoster::metadata(const MediaParticipant &participant)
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
void CallRoster::announceChange(const QList<CallParticipant> &previous, const QList<CallParticipant> &current)
{
    if (previous.isEmpty() || m_room.connectionState() == MediaConnectionState::disconnected) {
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

void CallRoster::playCue(CallCue cue)
{
    if (!m_cues) {
        m_cues = std::make_unique<SoundCuePlayer>();
    }
    m_cues->play(cue);
}

void CallRoster::setCuePlayer(std::unique_ptr<CuePlayer> player)
{
    m_cues = std::move(player);
}

std::optional<QString> CallRoster::nameOf(const QString &identity) const
{
    const auto entry
        = std::find_if(m_participants.cbegin(), m_participants.cend(),
                       [&identity](const CallParticipant &participant) { return participant.id == identity; });
    if (entry == m_participants.cend()) {
        return std::nullopt;
    }
    return entry->displayName;
}

std::optional<QString> CallRoster::sameRoomPeerName() const
{
    const std::optional<QString> identity = m_roomAudio.sameRoomPeer();
    return identity ? nameOf(*identity) : std::nullopt;
}

void CallRoster::setLocalAvatarKey(const std::optional<QString> &key)
{
    if (key != m_localAvatarKey) {
        m_localAvatarKey = key;
        emit localAvatarKeyChanged();
        rebuild();
    }
}

void CallRoster::setParticipants(const QList<CallParticipant> &participants)
{
    if (participants != m_participants) {
        m_participants = participants;
        emit participantsChanged();
    }
}

void CallRoster::setScreenShares(const QList<ScreenShare> &shares)
{
    if (shares != m_screenShares) {
        m_screenShares = shares;
        emit screenSharesChanged();
    }
}

void CallRoster::setVolume(double volume, const QString &identity)
{
    m_volumes->set(identity, volume);
    rebuild();
}

void CallRoster::toggleLocalMute(const QString &identity)
{
    m_volumes->toggleLocalMute(identity);
    rebuild();
}

void CallRoster::toggleHiddenVideo(const QString &identity)
{
    if (!m_locallyHiddenVideo.remove(identity)) {
        m_locallyHiddenVideo.insert(identity);
    }
    rebuild();
}

QCoro::Task<> CallRoster::removeParticipant(QString identity)
{
    return removing(m_api, m_call.grant(), std::move(identity));
}

QCoro::Task<> CallRoster::removing(WorkspacesAPI api, std::optional<LiveKitGrant> grant, QString identity)
{
    if (!grant) {
        throw APIError(0, QStringLiteral("Not in a call"));
    }
    QCoro::Task<> removing = api.removeParticipant(grant->roomId, identity, grant->identity);
    co_await std::move(removing);
}

void CallRoster::setPendingRemoval(const std::optional<ParticipantMenuModel> &participant)
{
    if (participant != m_pendingRemoval) {
        m_pendingRemoval = participant;
        emit pendingRemovalChanged();
    }
}

void CallRoster::setPinnedShareId(const std::optional<QString> &shareId)
{
    if (shareId != m_pinnedShareId) {
        m_pinnedShareId = shareId;
        emit pinnedShareIdChanged();
    }
}

void CallRoster::pin(const std::optional<QString> &shareId)
{
    const bool isShare = !shareId
        || std::any_of(m_screenShares.cbegin(), m_screenShares.cend(),
                       [&shareId](const ScreenShare &share) { return share.id == *shareId; });
    if (!isShare) {
        return;
    }
    setPinnedShareId(shareId);
    if (!pinnedShareIndex()) {
        setDrawingEnabled(false);
    }
}

std::optional<qsizetype> CallRoster::pinnedShareIndex() const
{
    if (m_screenShares.size() == 1) {
        return 0;
    }
    if (!m_pinnedShareId) {
        return std::nullopt;
    }
    const auto pinned = std::find_if(m_screenShares.cbegin(), m_screenShares.cend(),
                                     [this](const ScreenShare &share) { return share.id == *m_pinnedShareId; });
    if (pinned == m_screenShares.cend()) {
        return std::nullopt;
    }
    return std::distance(m_screenShares.cbegin(), pinned);
}

void CallRoster::setDrawingEnabled(bool isEnabled)
{
    if (isEnabled != m_isDrawingEnabled) {
        m_isDrawingEnabled = isEnabled;
        emit isDrawingEnabledChanged();
    }
}

void CallRoster::setDrawingColourHue(const std::optional<double> &hue)
{
    if (hue != m_drawingColourHue) {
        m_drawingColourHue = hue;
        emit drawingColourHueChanged();
    }
}

void CallRoster::setDrawingWidthFactor(double factor)
{
    if (factor != m_drawingWidthFactor) {
        m_drawingWidthFactor = factor;
        emit drawingWidthFactorChanged();
    }
}

void CallRoster::endCall()
{
    setParticipants({});
    setScreenShares({});
    setPinnedShareId(std::nullopt);
    setPendingRemoval(std::nullopt);
    setDrawingEnabled(false);
    m_metadataCache.clear();
    m_locallyHiddenVideo.clear();
}
