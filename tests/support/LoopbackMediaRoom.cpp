/*
 * Carries out one participant's side of a call whose members and tracks are held by the hub.
 * Joining checks the address and token, waits if the hub says so, has the hub admit the room and
 * then queues a subscription report for each track already there. Reading participants copies the
 * hub's records and overlays this room's own subscriptions and volumes. Turning a device on goes
 * through a check, a possible hold and the opening of local media before anything is published,
 * and each of those waits compares session numbers afterwards, so a call left meanwhile cancels
 * it. Ending a call closes local media before the state becomes disconnected.
 */
#include "support/LoopbackMediaRoom.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "support/LoopbackMediaHub.h"
#include "support/LoopbackMediaToken.h"

#include <QCoroSignal>
#include <QCoroTimer>

#include <algorithm>

namespace {

// The text serves both in error messages and as the name of a published microphone or camera
// track, so a change here also changes what other participants see. Screen share leaves the switch
// and takes the last return, which also gives a value outside the enum a result.
QString nameOf(MediaTrackSource source)
{
    switch (source) {
    case MediaTrackSource::microphone: return QStringLiteral("microphone");
    case MediaTrackSource::camera: return QStringLiteral("camera");
    case MediaTrackSource::screenShare: break;
    case MediaTrackSource::screenShareAudio: return QStringLiteral("screen share audio");
    }
    return QStringLiteral("screen share");
}

// The kind goes into both the id and the label: "camera" gives the id "loopback-camera" and the
// label "Loopback camera".
DeviceOption builtIn(const QString &kind)
{
    return DeviceOption {QStringLiteral("loopback-") + kind, QStringLiteral("Loopback ") + kind, true};
}

// The source is a child of the room and is deleted with it, so the caller has nothing to free.
DeviceSource *computerOfItsOwn(QObject *room)
{
    auto *devices = new ListedDeviceSource(room);
    devices->setAudioInputs({builtIn(QStringLiteral("microphone"))});
    devices->setAudioOutputs({builtIn(QStringLiteral("speaker"))});
    devices->setCameras({builtIn(QStringLiteral("camera"))});
    return devices;
}

bool offers(const QList<DeviceOption> &devices, const QString &id)
{
    return std::any_of(devices.cbegin(), devices.cend(), [&id](const DeviceOption &device) { return device.id == id; });
}

} // namespace

// Without local media m_media stays null, and every step that would open, play or relay something
// real is skipped.
LoopbackMediaRoom::LoopbackMediaRoom(LoopbackMediaHub *hub, DeviceSource *devices, QObject *parent)
    : MediaRoom(parent)
    , m_hub(hub)
    , m_devices(devices ? devices : computerOfItsOwn(this))
{
}

LoopbackMediaRoom::LoopbackMediaRoom(LoopbackMediaHub *hub, LocalMedia &media, MediaRoomOptions options,
                                     QObject *parent)
    : MediaRoom(parent)
    , m_hub(hub)
    , m_devices(&media.devices())
    , m_media(&media)
    , m_microphoneProcessing(options.audioCapture)
{
    // Received audio starts from this signal alone, whether it was queued for a track found on
    // joining or for one subscribed again later.
    connect(this, &MediaRoom::trackSubscribed, this, &LoopbackMediaRoom::playReceivedAudio);
    connect(this, &MediaRoom::trackUnpublished, this,
            [this](const QString &, const QString &sid) { stopPlaying(sid); });
    // The flag goes by reference so that deviceStopped can clear it for the right device.
    connect(&media, &LocalMedia::cameraFailed, this,
            [this](const QString &reason) { deviceStopped(MediaTrackSource::camera, m_usesCamera, reason); });
    connect(&media, &LocalMedia::microphoneFailed, this,
            [this](const QString &reason) { deviceStopped(MediaTrackSource::microphone, m_usesMicrophone, reason); });
}

LoopbackMediaRoom::~LoopbackMediaRoom()
{
    // Whatever still waits on this room's session finds it over.
    nextSession();
    // A room still connecting has not been admitted, so there is nothing to release; its pending
    // connect notices through its own pointer that the room is gone.
    if (isInCall()) {
        m_hub->release(m_roomId, m_identity);
    }
    closeLocalMedia();
}

QCoro::Task<> LoopbackMediaRoom::connectToRoom(QString url, QString token)
{
    // This also turns away a second connect while the first is still waiting, since the state is
    // then connecting.
    if (connectionState() != MediaConnectionState::disconnected) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("Already in a call"));
    }
    const std::optional<QString> roomId = LoopbackMediaHub::roomIdOf(url);
    if (!roomId || !m_hub) {
        throw MediaRoomError(MediaRoomError::Kind::invalid,
                             QStringLiteral("No media server at \"%1\": only loopback://media/<room> addresses are "
                                            "served here")
                                 .arg(url));
    }
    if (token.isEmpty()) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No access token to join \"%1\"").arg(url));
    }
    const std::optional<LoopbackMediaToken> holder = LoopbackMediaToken::decode(token);
    if (!holder || holder->identity.isEmpty()) {
        throw MediaRoomError(MediaRoomError::Kind::invalid,
                             QStringLiteral("The access token to join \"%1\" names nobody").arg(url));
    }
    // Read once before waiting, so a duration set meanwhile applies to later connects.
    const std::chrono::milliseconds duration = m_hub->m_connectDuration;
    if (duration.count() > 0) {
        setState(MediaConnectionState::connecting);
        // The pointer lives in the coroutine and stays readable when the room is deleted during
        // the wait, which `this` does not.
        const QPointer<LoopbackMediaRoom> self = this;
        // A copy of the sleeper is kept for the wait, so replacing the hub's own or losing the hub
        // does not pull it away.
        if (const Sleeper wait = m_hub->m_connectWait) {
            co_await wait(duration);
        } else {
            co_await QCoro::sleepFor(duration);
        }
        // The room is tested first because m_hub is one of its members and must not be read once
        // the room is gone.
        if (!self || !m_hub) {
            throw MediaRoomError(MediaRoomError::Kind::cancelled,
                                 QStringLiteral("The media room went away while joining \"%1\"").arg(url));
        }
    }
    // The hub is asked after the wait, so the answer reflects what it was told up to that moment.
    if (m_hub->refusesConnection()) {
        refuseConnect();
        throw MediaRoomError(MediaRoomError::Kind::refused,
                             QStringLiteral("The media server refused to join \"%1\"").arg(url));
    }
    m_hub->admit(this, *roomId, MediaParticipant {.identity = holder->identity, .name = holder->name}, token);
    // A new session number separates this call from coroutines begun in an earlier one.
    // Subscription choices and volumes belong to a single call and are cleared with it.
    nextSession();
    m_roomId = *roomId;
    m_identity = holder->identity;
    m_unsubscribed.clear();
    m_volumes.clear();
    if (m_media) {
        m_hub->audio()->listen(m_roomId, m_identity, m_media);
    }
    setState(MediaConnectionState::connected);
    // This has to follow the change to connected, because remoteParticipants returns an empty list
    // outside a call. Identity and sid are copied into each queued report, as the loop variables
    // are gone when it runs.
    for (const MediaParticipant &participant : remoteParticipants()) {
        for (const MediaTrackPublication &track : participant.tracks) {
            post([this, identity = participant.identity, sid = track.sid] { emit trackSubscribed(identity, sid); });
        }
    }
    co_return;
}

QCoro::Task<> LoopbackMediaRoom::disconnectFromRoom()
{
    // A connect under way is let in regardless.
    if (connectionState() == MediaConnectionState::disconnected
        || connectionState() == MediaConnectionState::connecting) {
        co_return;
    }
    if (m_hub) {
        m_hub->release(m_roomId, m_identity);
    }
    // The new session number comes before the devices are closed, so a microphone or camera still
    // opening finds on resuming that its call is over and throws.
    nextSession();
    endSession();
    // No cause is given when the room leaves by itself; endedByServer passes one.
    post([this] { emit disconnected(std::nullopt); });
}

QString LoopbackMediaRoom::metadata() const
{
    return isInCall() ? m_hub->roomMetadata(m_roomId) : QString();
}

std::optional<MediaParticipant> LoopbackMediaRoom::localParticipant() const
{
    if (!isInCall()) {
        return std::nullopt;
    }
    // The result is also empty when the hub does not list this identity, even though the room's
    // state says it is in a call.
    const std::optional<MediaParticipant> own = m_hub->participant(m_roomId, m_identity);
    return own ? std::optional(asSeenHere(*own, true)) : std::nullopt;
}

QList<MediaParticipant> LoopbackMediaRoom::remoteParticipants() const
{
    QList<MediaParticipant> remote;
    if (!isInCall()) {
        return remote;
    }
    for (const MediaParticipant &participant : m_hub->participants(m_roomId)) {
        // The room recognises itself by identity, and the others keep the order in which the hub
        // lists them.
        if (participant.identity != m_identity) {
            remote.append(asSeenHere(participant, false));
        }
    }
    return remote;
}

QStringList LoopbackMediaRoom::activeSpeakers() const
{
    return isInCall() ? m_hub->activeSpeakers(m_roomId) : QStringList();
}

QCoro::Task<> LoopbackMediaRoom::setMicrophoneEnabled(bool enabled)
{
    requireCall();
    if (enabled) {
        // Counted before the device is checked, so a turn-on that fails counts too.
        ++m_turnOns[MediaTrackSource::microphone];
        openDevice(MediaTrackSource::microphone, m_audioInput);
        co_await waitWhileHeld(MediaTrackSource::microphone);
        co_await openLocalMicrophone();
    }
    // Turning the microphone off mutes it and leaves it open, unlike the camera, which is stopped.
    // The call ending is what stops it.
    if (m_media && m_usesMicrophone) {
        m_media->setMicrophoneMuted(!enabled);
    }
    switchLocal(MediaTrackSource::microphone, enabled);
    // The relay needs the track's sid, which exists once switchLocal has published it. One
    // consumer serves the whole call: off and on again keeps the same publication and sid, so a
    // nonzero consumer is left in place.
    if (enabled && m_media && m_microphoneConsumer == 0) {
        relayMicrophone(ownTrack(MediaTrackSource::microphone)->sid);
    }
}

QCoro::Task<> LoopbackMediaRoom::setCameraEnabled(bool enabled, MediaCameraCapture capture)
{
    requireCall();
    if (enabled) {
        ++m_turnOns[MediaTrackSource::camera];
        // A missing device or a forced failure throws here at once, even while the camera is held,
        // and leaves the previously recorded capture unchanged.
        openDevice(MediaTrackSource::camera, capture.deviceId);
        m_cameraCapture = capture;
        co_await waitWhileHeld(MediaTrackSource::camera);
        co_await openLocalCamera(capture);
    } else if (m_media && m_usesCamera) {
        // Cleared before stopping, so a cameraFailed signal raised by the stop would be ignored in
        // deviceStopped.
        m_usesCamera = false;
        m_media->stopCamera();
    }
    switchLocal(MediaTrackSource::camera, enabled);
}

QCoro::Task<MediaTrackPublication> LoopbackMediaRoom::publishVideoTrack(QPointer<MediaVideoTrack> track,
                                                                        MediaVideoPublishOptions options)
{
    requireCall();
    // The pointer is also null when the track was deleted before this call ran.
    if (!track) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No track to publish"));
    }
    const MediaTrackPublication publication {.name = track->name(), .source = track->source(), .videoTrack = track};
    const QString sid = m_hub->publishTrack(m_roomId, m_identity, publication);
    m_publishOptions.insert(sid, options);
    // Read back from the hub so that the caller gets the publication with its sid and in the same
    // form as localParticipant shows it.
    const MediaParticipant own = *localParticipant();
    co_return *std::find_if(own.tracks.cbegin(), own.tracks.cend(),
                            [&sid](const MediaTrackPublication &published) { return published.sid == sid; });
}

QCoro::Task<> LoopbackMediaRoom::unpublishTrack(QString sid)
{
    requireCall();
    const MediaParticipant own = *localParticipant();
    // Only the room's own tracks qualify; the sid of another participant's track is refused like
    // an unknown one.
    const bool isOwn = std::any_of(own.tracks.cbegin(), own.tracks.cend(),
                                   [&sid](const MediaTrackPublication &track) { return track.sid == sid; });
    if (!isOwn) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No published track %1").arg(sid));
    }
    m_hub->unpublishTrack(m_roomId, m_identity, sid);
    // With no co_await in the body, this makes the function a coroutine, so the errors thrown
    // above reach the caller through the awaited task.
    co_return;
}

std::optional<MediaVideoPublishOptions> LoopbackMediaRoom::publishOptions(const QString &sid) const
{
    // Camera and microphone tracks published by switchLocal have no entry, and an entry stays
    // after its track is unpublished.
    const auto found = m_publishOptions.constFind(sid);
    return found == m_publishOptions.cend() ? std::nullopt : std::optional(*found);
}

QCoro::Task<> LoopbackMediaRoom::publishData(QByteArray payload, QString topic, bool reliable)
{
    requireCall();
    m_hub->sendData(m_roomId, MediaDataMessage {payload, topic, m_identity, reliable});
    co_return;
}

QCoro::Task<> LoopbackMediaRoom::setSubscribed(QString sid, bool subscribed)
{
    requireCall();
    const std::optional<MediaParticipant> owner = remoteOwnerOf(sid);
    if (!owner) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No remote track %1").arg(sid));
    }
    // remove tells whether the track had been unsubscribed, so subscribing to one that already is
    // subscribed reports nothing. After a real change the queued signal also restarts playback of
    // an audio track.
    if (subscribed && m_unsubscribed.remove(sid)) {
        post([this, identity = owner->identity, sid] { emit trackSubscribed(identity, sid); });
    } else if (!subscribed) {
        m_unsubscribed.insert(sid);
        stopPlaying(sid);
    }
    co_return;
}

void LoopbackMediaRoom::setVolume(const QString &sid, double volume)
{
    // Kept even when nothing is playing, so that playReceivedAudio can apply it on starting and
    // asSeenHere can show it.
    m_volumes.insert(sid, volume);
    if (m_media && m_playing.contains(sid)) {
        m_media->setRemoteVolume(sid, volume);
    }
}

void LoopbackMediaRoom::setAudioOutputDevice(const QString &id)
{
    m_audioOutput = id;
    if (m_media) {
        m_media->setAudioOutputDevice(id);
    }
}

void LoopbackMediaRoom::failNextEnables(MediaTrackSource source, int count)
{
    // Replaces what was left of an earlier count: 2 followed by 1 means one more failure, not
    // three.
    m_failingEnables[source] = count;
}

void LoopbackMediaRoom::holdEnables(MediaTrackSource source)
{
    m_heldEnables.insert(source);
}

void LoopbackMediaRoom::releaseEnables(MediaTrackSource source)
{
    // The source must be removed before the signal, because each waiting turn-on looks at the set
    // again when woken.
    m_heldEnables.erase(source);
    emit enablesReleased();
}

int LoopbackMediaRoom::turnOns(MediaTrackSource source) const
{
    const auto counted = m_turnOns.find(source);
    return counted == m_turnOns.cend() ? 0 : counted->second;
}

// A call left meanwhile fails the turn-on, as leaving closes what opens.
QCoro::Task<> LoopbackMediaRoom::waitWhileHeld(MediaTrackSource source)
{
    const QPointer<LoopbackMediaRoom> self = this;
    const quint64 session = currentSession();
    // The signal does not say which device was released, so a waiting camera also wakes for the
    // microphone, finds itself still held and waits again. Leaving the call does not wake it; the
    // cancellation shows at the next release.
    while (self && m_heldEnables.contains(source)) {
        co_await qCoro(this, &LoopbackMediaRoom::enablesReleased);
    }
    if (!self || session != currentSession()) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled,
                             QStringLiteral("The call ended while the %1 opened").arg(nameOf(source)));
    }
}

void LoopbackMediaRoom::refuseConnect()
{
    // After a connect with a duration the state is still connecting. Without this silent step
    // back, the next connectToRoom would be rejected as already in a call.
    if (!m_hub->m_reportsFailedConnects) {
        setStateUnreported(MediaConnectionState::disconnected);
        return;
    }
    setState(MediaConnectionState::connecting);
    setState(MediaConnectionState::disconnected);
}

void LoopbackMediaRoom::endedByServer(MediaDisconnectCause cause, bool causeFirst)
{
    // The cause is queued on one side or the other of endSession, which changes the state; that
    // gives the two report orders.
    if (causeFirst) {
        post([this, cause] { emit disconnected(cause); });
    }
    endSession();
    if (!causeFirst) {
        post([this, cause] { emit disconnected(cause); });
    }
}

void LoopbackMediaRoom::requireCall() const
{
    if (!isInCall()) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("Not in a call"));
    }
}

// Opens nothing itself; it throws when the turn-on must fail and otherwise lets the caller go on.
// An empty id accepts whatever device is present. Sources other than the camera are looked up
// among the audio inputs.
void LoopbackMediaRoom::openDevice(MediaTrackSource source, const QString &id)
{
    const QList<DeviceOption> present
        = source == MediaTrackSource::camera ? m_devices->cameras() : m_devices->audioInputs();
    if (present.isEmpty()) {
        throw MediaRoomError(MediaRoomError::Kind::device, QStringLiteral("No %1 is connected").arg(nameOf(source)));
    }
    if (!id.isEmpty() && !offers(present, id)) {
        throw MediaRoomError(MediaRoomError::Kind::device,
                             QStringLiteral("The %1 \"%2\" is not connected").arg(nameOf(source), id));
    }
    // Reached once the device is known to be present, so a missing device uses up no forced
    // failure. With a count of 1 the first turn-on throws and leaves 0, and the second passes.
    int &failing = m_failingEnables[source];
    if (failing > 0) {
        --failing;
        throw MediaRoomError(MediaRoomError::Kind::device, QStringLiteral("Could not open the %1").arg(nameOf(source)));
    }
}

// Turning a source off keeps its publication and mutes it, so the sid survives going off and on.
// The first turn-on publishes, and turning off something unpublished does nothing.
void LoopbackMediaRoom::switchLocal(MediaTrackSource source, bool enabled)
{
    const std::optional<MediaTrackPublication> published = ownTrack(source);
    if (published) {
        // The new camera track goes under the existing sid before the unmute below, so the
        // publication already has it when it is unmuted.
        if (source == MediaTrackSource::camera && enabled && m_media) {
            m_hub->replaceVideoTrack(m_roomId, m_identity, published->sid, m_media->cameraTrack());
        }
        // Equal values mean a change is needed: muted (true) and enabled (true) calls for an
        // unmute, while unmuted (false) and enabled (true) is already right and reports nothing.
        if (published->isMuted == enabled) {
            m_hub->setTrackMuted(m_roomId, m_identity, published->sid, !enabled);
        }
        return;
    }
    if (!enabled) {
        return;
    }
    MediaTrackPublication track {.name = nameOf(source), .source = source};
    if (source == MediaTrackSource::camera && m_media) {
        track.videoTrack = m_media->cameraTrack();
    } else if (source == MediaTrackSource::camera) {
        // Owned by the room and kept for the rest of the call; endSession deletes it.
        m_cameraTrack = new MediaVideoTrack(track.name, source, this);
        track.videoTrack = m_cameraTrack;
    }
    m_hub->publishTrack(m_roomId, m_identity, track);
}

// Must be called during a call, as it relies on localParticipant having a value. When several
// tracks share a source, the first one listed is returned.
std::optional<MediaTrackPublication> LoopbackMediaRoom::ownTrack(MediaTrackSource source) const
{
    const MediaParticipant own = *localParticipant();
    for (const MediaTrackPublication &track : own.tracks) {
        if (track.source == source) {
            return track;
        }
    }
    return std::nullopt;
}

std::optional<MediaParticipant> LoopbackMediaRoom::remoteOwnerOf(const QString &sid) const
{
    for (const MediaParticipant &participant : remoteParticipants()) {
        for (const MediaTrackPublication &track : participant.tracks) {
            if (track.sid == sid) {
                return participant;
            }
        }
    }
    return std::nullopt;
}

// Works on a copy, so the hub's record stays as it is. A remote track counts as subscribed at
// volume 1.0 until this room says otherwise, and an unsubscribed one loses its video track. Own
// tracks show as not subscribed, at 1.0.
MediaParticipant LoopbackMediaRoom::asSeenHere(MediaParticipant participant, bool isLocal) const
{
    for (MediaTrackPublication &track : participant.tracks) {
        track.isSubscribed = !isLocal && !m_unsubscribed.contains(track.sid);
        track.volume = isLocal ? 1.0 : m_volumes.value(track.sid, 1.0);
        if (!isLocal && !track.isSubscribed) {
            track.videoTrack = nullptr;
        }
    }
    return participant;
}

void LoopbackMediaRoom::endSession()
{
    // Deleted on a later turn of the event loop, so code still using the track in this turn can
    // finish; the guarded pointer then becomes null by itself.
    if (m_cameraTrack) {
        m_cameraTrack->deleteLater();
    }
    closeLocalMedia();
    setState(MediaConnectionState::disconnected);
}

QCoro::Task<> LoopbackMediaRoom::openLocalMicrophone()
{
    if (!m_media) {
        co_return;
    }
    m_media->setAudioInputDevice(m_audioInput);
    // Set before the wait, so that a call ended while the microphone is starting still stops it in
    // closeLocalMedia.
    m_usesMicrophone = true;
    const QPointer<LoopbackMediaRoom> self = this;
    const quint64 session = currentSession();
    co_await m_media->startMicrophone(m_microphoneProcessing);
    if (!self || session != currentSession()) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled,
                             QStringLiteral("The call ended while the microphone opened"));
    }
}

QCoro::Task<> LoopbackMediaRoom::openLocalCamera(MediaCameraCapture capture)
{
    if (!m_media) {
        co_return;
    }
    // As with the microphone, set first so that leaving during the start closes the camera.
    m_usesCamera = true;
    const QPointer<LoopbackMediaRoom> self = this;
    const quint64 session = currentSession();
    co_await m_media->startCamera(capture);
    // Left meanwhile, the camera was closed with the call; a room gone has
    // closed it too.
    if (!self || session != currentSession()) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled, QStringLiteral("The call ended while the camera opened"));
    }
}

void LoopbackMediaRoom::deviceStopped(MediaTrackSource source, bool &used, const QString &reason)
{
    // The exchange clears the flag whatever follows, so closeLocalMedia will not stop the device a
    // second time. A failure of a device this room was not using, or one outside a call, goes
    // unreported.
    if (!std::exchange(used, false) || !isInCall()) {
        return;
    }
    // The track stays published but muted; had the device failed before its first publication,
    // this would change nothing.
    switchLocal(source, false);
    post([this, source, reason] { emit localDeviceFailed(source, reason); });
}

// The callback carries its own copies of room, identity and sid, so it reads no member of the room
// when audio arrives.
void LoopbackMediaRoom::relayMicrophone(const QString &sid)
{
    // The relay is shared, so the capture thread holds on to it whatever
    // becomes of the hub; the consumer is removed before the room goes.
    m_microphoneConsumer
        = m_media->addMicrophoneConsumer([relay = m_hub->audio(), roomId = m_roomId, identity = m_identity,
                                          sid](const QByteArray &pcm) { relay->relay(roomId, identity, sid, pcm); });
}

void LoopbackMediaRoom::playReceivedAudio(const QString &identity, const QString &sid)
{
    if (!m_media || m_playing.contains(sid)) {
        return;
    }
    // The signal is delivered later than it was queued, so the track may be gone by now and its
    // owner is looked up afresh.
    const std::optional<MediaParticipant> owner = remoteOwnerOf(sid);
    if (!owner || owner->identity != identity) {
        return;
    }
    for (const MediaTrackPublication &track : owner->tracks) {
        // Video tracks pass through here too and are left alone.
        if (track.sid == sid && track.isAudio()) {
            m_playing.insert(sid);
            m_media->addRemoteAudio(sid);
            m_media->setRemoteVolume(sid, m_volumes.value(sid, 1.0));
        }
    }
}

void LoopbackMediaRoom::stopPlaying(const QString &sid)
{
    // Does nothing for a sid that was not playing, such as that of an unpublished video track.
    if (m_media && m_playing.remove(sid)) {
        m_media->removeRemoteAudio(sid);
    }
}

// May run more than once, as when a room is destroyed after leaving: each flag, the consumer and
// the playing set are reset as they are handled, so devices are not stopped twice.
void LoopbackMediaRoom::closeLocalMedia()
{
    if (!m_media) {
        return;
    }
    // The identity is empty until the first admission, when there is no listener to remove.
    if (m_hub && !m_identity.isEmpty()) {
        m_hub->audio()->stopListening(m_roomId, m_identity);
    }
    if (m_microphoneConsumer != 0) {
        m_media->removeMicrophoneConsumer(std::exchange(m_microphoneConsumer, 0));
    }
    if (std::exchange(m_usesMicrophone, false)) {
        m_media->stopMicrophone();
    }
    if (std::exchange(m_usesCamera, false)) {
        m_media->stopCamera();
    }
    // The loop walks the old set while m_playing is already empty, so a stopPlaying call in the
    // middle of it could not disturb the iteration.
    for (const QString &sid : std::exchange(m_playing, {})) {
        m_media->removeRemoteAudio(sid);
    }
}
