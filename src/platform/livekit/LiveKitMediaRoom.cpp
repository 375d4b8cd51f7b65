#include "platform/livekit/LiveKitMediaRoom.h"

#include "foundation/Log.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/SignalClient.h"
#include "platform/livekit/WebRtcPeer.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QMutexLocker>

using namespace std::chrono_literals;

namespace {

constexpr auto kLookAgain = 20ms;
constexpr auto kMediaWatchInterval = 500ms;

} // namespace

LiveKitMediaRoom::LiveKitMediaRoom(LocalMedia *media, MediaRoomOptions options, QObject *parent)
    : MediaRoom(parent)
    , m_media(media)
    , m_options(std::move(options))
{
    m_mediaWatch.setInterval(kMediaWatchInterval);
    connect(&m_mediaWatch, &QTimer::timeout, this, &LiveKitMediaRoom::watchMedia);
    connect(media, &LocalMedia::cameraFailed, this,
            [this](const QString &reason) { onOwnDeviceFailed(MediaTrackSource::camera, reason); });
    connect(media, &LocalMedia::microphoneFailed, this,
            [this](const QString &reason) { onOwnDeviceFailed(MediaTrackSource::microphone, reason); });
}

LiveKitMediaRoom::~LiveKitMediaRoom()
{
    nextSession();
    if (m_signal) {
        m_signal->leave();
    }
    tearDownTransport();
    releaseLocalMedia();
    // Coroutines waiting on the call wake to find the room gone.
    m_alive.reset();
}

void LiveKitMediaRoom::requireCall() const
{
    if (!isInCall()) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("Not in a call"));
    }
}

bool LiveKitMediaRoom::isConnected() const
{
    return connectionState() == MediaConnectionState::connected && m_publisher && m_signal;
}

QCoro::Task<bool> LiveKitMediaRoom::waitUntil(std::function<bool()> done, std::chrono::milliseconds patience)
{
    // Looks again every few milliseconds rather than awaiting a signal: what
    // is waited for comes from several places, and a look is cheap.
    const std::weak_ptr<bool> alive = m_alive;
    const QDeadlineTimer deadline(patience);
    while (!alive.expired() && !done()) {
        if (deadline.hasExpired()) {
            co_return false;
        }
        co_await QCoro::sleepFor(kLookAgain);
    }
    co_return !alive.expired();
}

QCoro::Task<> LiveKitMediaRoom::connectToRoom(QString url, QString token)
{
    if (connectionState() != MediaConnectionState::disconnected) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("Already in a call"));
    }
    const std::optional<QUrl> signalling
        = LiveKitProtocol::signallingUrl(url, QCoreApplication::applicationVersion(), m_options.adaptiveStream);
    if (!signalling) {
        throw MediaRoomError(
            MediaRoomError::Kind::invalid,
            QStringLiteral("No media server at \"%1\": only https, or http to this computer, is used").arg(url));
    }
    if (token.isEmpty()) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No access token to join \"%1\"").arg(url));
    }
    // Before anything starts, so that a media engine that cannot run turns
    // the join away cleanly.
    WebRtcPeer::startGStreamer();
    m_signallingUrl = *signalling;
    m_token = token;
    m_pinnedToLoopback = LiveKitProtocol::isLoopbackHost(signalling->host());
    const quint64 session = nextSession();
    const std::weak_ptr<bool> alive = m_alive;
    setState(MediaConnectionState::connecting);
    for (int failedJoins = 1;; ++failedJoins) {
        std::optional<MediaRoomError> failure;
        try {
            QCoro::Task<> establishing = establish();
            co_await std::move(establishing);
        } catch (const MediaRoomError &failed) {
            failure = failed;
        }
        if (alive.expired() || session != currentSession()) {
            throw MediaRoomError(MediaRoomError::Kind::cancelled, QStringLiteral("The call was left while joining"));
        }
        if (!failure) {
            break;
        }
        if (m_signal) {
            m_token = m_signal->token();
        }
        tearDownTransport();
        const ReconnectPolicy::Step step = m_reconnect.next(
            {.setback = ReconnectPolicy::Setback::joinMediaFailed, .failedRejoins = failedJoins, .failure = failure});
        if (failure->kind() != MediaRoomError::Kind::transport
            || step.action != ReconnectPolicy::Step::Action::rejoin) {
            setState(MediaConnectionState::disconnected);
            Log::write(Log::Category::call, QStringLiteral("media room: joining failed: %1").arg(failure->message()));
            throw *failure;
        }
        Log::write(Log::Category::call, QStringLiteral("media room: %1; joining again").arg(failure->message()));
    }
    setState(MediaConnectionState::connected);
}

QCoro::Task<> LiveKitMediaRoom::establish()
{
    const quint64 session = currentSession();
    const std::weak_ptr<bool> alive = m_alive;
    auto *client = new SignalClient(this);
    m_signal = client;
    const SignalClient::Timeouts timeouts {m_timeouts.connect, m_timeouts.join};
    QCoro::Task<livekit::JoinResponse> joining = client->join(m_signallingUrl, m_token, timeouts);
    const livekit::JoinResponse join = co_await std::move(joining);
    if (alive.expired() || session != currentSession()) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled, QStringLiteral("The call was left while joining"),
                             MediaDisconnectCause::joinFailure);
    }
    connect(client, &SignalClient::received, this, &LiveKitMediaRoom::onSignal);
    connect(client, &SignalClient::lost, this, &LiveKitMediaRoom::onSignallingLost);
    applyJoin(join);
    buildTransport(join);
    client->startDelivery();
    // Both connections, or the call is not joined: the others would see us
    // sitting there and never see or hear us.
    QCoro::Task<bool> waiting
        = waitUntil([this] { return arePeersLive() || m_peerFailure.has_value(); }, m_timeouts.media);
    const bool isSettled = co_await std::move(waiting);
    if (alive.expired() || session != currentSession()) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled, QStringLiteral("The call was left while joining"),
                             MediaDisconnectCause::joinFailure);
    }
    if (!isSettled || m_peerFailure) {
        const QString why
            = m_peerFailure.value_or(QStringLiteral("the %1 connection did not come up in time")
                                         .arg(m_subscriber && m_subscriber->state() == PeerConnectionState::connected
                                                  ? QStringLiteral("publisher")
                                                  : QStringLiteral("subscriber")));
        throw MediaRoomError(MediaRoomError::Kind::transport,
                             QStringLiteral("The media connection to the server could not be established: ") + why,
                             MediaDisconnectCause::connectionLost);
    }
}

void LiveKitMediaRoom::buildTransport(const livekit::JoinResponse &join)
{
    QList<IceServer> servers;
    for (const livekit::ICEServer &server : join.ice_servers()) {
        IceServer ice {{}, QString::fromStdString(server.username()), QString::fromStdString(server.credential())};
        for (const std::string &url : server.urls()) {
            ice.urls << QString::fromStdString(url);
        }
        servers << ice;
    }
    const bool pinnedToLoopback = m_pinnedToLoopback && m_pinnedAddress.isEmpty();
    m_subscriber = new WebRtcPeer(QStringLiteral("subscriber"), pinnedToLoopback, this);
    m_subscriber->shapeAnswersWith([this](const QString &answer) {
        return LiveKitProtocol::answerWithTransportFeedback(m_subscriberOffer, answer);
    });
    m_publisher = new WebRtcPeer(QStringLiteral("publisher"), pinnedToLoopback, this);
    m_peerFailure.reset();
    m_subscriberHeard = {};
    m_publisherHeard = {};
    m_bothConnected = Clock::now();
    m_mediaWatch.start();
    for (WebRtcPeer *peer : {m_subscriber.data(), m_publisher.data()}) {
        if (!m_pinnedAddress.isEmpty()) {
            peer->pinTo(m_pinnedAddress);
        }
        peer->setIceServers(servers);
        const bool isPublisher = peer == m_publisher;
        connect(peer, &WebRtcPeer::iceCandidate, this, [this, isPublisher](int mline, const QString &candidate) {
            livekit::SignalRequest request;
            const QStringList &mids = isPublisher ? m_publisherMids : m_subscriberMids;
            const QByteArray json = LiveKitProtocol::candidateJson(candidate, mline, mids.value(mline));
            request.mutable_trickle()->set_candidateinit(json.toStdString());
            request.mutable_trickle()->set_target(isPublisher ? livekit::PUBLISHER : livekit::SUBSCRIBER);
            if (m_signal) {
                m_signal->send(request);
            }
        });
        const QString role = peer->name();
        connect(peer, &WebRtcPeer::stateChanged, this, [this, role](PeerConnectionState state) {
            if (state == PeerConnectionState::failed) {
                onPeerFailed(QStringLiteral("the %1 connection failed").arg(role));
            }
        });
        connect(peer, &WebRtcPeer::failed, this, [this, role](const QString &why) {
            onPeerFailed(QStringLiteral("the %1 connection failed: %2").arg(role, why));
        });
        connect(peer, &WebRtcPeer::dataReceived, this, &LiveKitMediaRoom::onData);
    }
    connect(m_subscriber, &WebRtcPeer::localDescriptionCreated, this, [this](const QString &type, const QString &sdp) {
        m_subscriberMids = LiveKitProtocol::midsOf(sdp);
        livekit::SignalRequest request;
        request.mutable_answer()->set_type(type.toStdString());
        request.mutable_answer()->set_sdp(LiveKitProtocol::answerAsSent(m_subscriberOffer, sdp).toStdString());
        request.mutable_answer()->set_id(m_subscriberOfferId);
        if (m_signal) {
            m_signal->send(request);
        }
    });
    connect(m_publisher, &WebRtcPeer::localDescriptionCreated, this, [this](const QString &type, const QString &sdp) {
        m_publisherMids = LiveKitProtocol::midsOf(sdp);
        livekit::SignalRequest request;
        request.mutable_offer()->set_type(type.toStdString());
        request.mutable_offer()->set_sdp(sdp.toStdString());
        request.mutable_offer()->set_id(++m_publisherOfferId);
        if (m_signal) {
            m_signal->send(request);
        }
    });
    connect(m_subscriber, &WebRtcPeer::trackAdded, this, &LiveKitMediaRoom::onTrackAdded);
    m_subscriber->receiveAudioWith(
        [media = m_media, routes = m_audioRoutes](const QString &mid, const QByteArray &pcm,
                                                  std::optional<std::chrono::nanoseconds> dueIn) {
            QMutexLocker lock(&routes->mutex);
            const QString sid = routes->sidByMid.value(mid);
            lock.unlock();
            if (!sid.isEmpty()) {
                media->pushRemoteAudio(sid, pcm, dueIn);
            }
        });
    connect(m_subscriber, &WebRtcPeer::videoReceived, this, &LiveKitMediaRoom::onVideoReceived);
    // Our data goes out on channels of our own, made before the first offer
    // so it carries them; the publisher is negotiated at once for them.
    m_publisher->createDataChannel(LiveKitProtocol::dataChannelOf(true), true, -1);
    m_publisher->createDataChannel(LiveKitProtocol::dataChannelOf(false), false, 0);
    m_publisher->negotiate();
    followBandwidth();
}

void LiveKitMediaRoom::tearDownTransport()
{
    m_mediaWatch.stop();
    if (m_signal) {
        m_signal->disconnect(this);
        m_signal->close();
        m_signal->deleteLater();
    }
    for (const QPointer<WebRtcPeer> &peer : {m_publisher, m_subscriber}) {
        if (peer) {
            peer->disconnect(this);
            peer->close();
            peer->deleteLater();
        }
    }
    if (m_subscriber) {
        const WebRtcPeer::ReceivedSound sound = m_subscriber->receivedSound();
        m_soundOfEarlierConnections.samples += sound.samples;
        m_soundOfEarlierConnections.concealedSamples += sound.concealedSamples;
    }
    m_signal = nullptr;
    m_publisher = nullptr;
    m_subscriber = nullptr;
    m_sendReports.stop();
    m_publisherMids.clear();
    m_subscriberMids.clear();
    m_padMids.clear();
    m_subscriberOfferId = 0;
    m_subscriberOffer.clear();
    m_publishedCids.clear();
    for (LocalTrack &track : m_ownTracks) {
        if (track.feed) {
            track.feed->close();
        }
    }
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            stopReceiving(track);
            track.mid.clear();
        }
    }
}

// While joining, the join itself gives up on a connection that failed; once
// in the call, the call joins again.
void LiveKitMediaRoom::onPeerFailed(const QString &why)
{
    if (connectionState() == MediaConnectionState::connected) {
        onTransportLost(why);
    } else if (!m_peerFailure) {
        m_peerFailure = why;
    }
}

void LiveKitMediaRoom::onTransportLost(const QString &why)
{
    if (connectionState() != MediaConnectionState::connected) {
        return;
    }
    Log::write(Log::Category::call, QStringLiteral("media room: %1; joining again").arg(why));
    if (m_signal) {
        m_token = m_signal->token();
    }
    tearDownTransport();
    setState(MediaConnectionState::reconnecting);
    rejoin(currentSession(), m_reconnect.next({.setback = ReconnectPolicy::Setback::transportLost}));
}

QCoro::Task<> LiveKitMediaRoom::rejoin(quint64 session, ReconnectPolicy::Step step)
{
    const std::weak_ptr<bool> alive = m_alive;
    for (int attempt = 1; step.action == ReconnectPolicy::Step::Action::rejoin; ++attempt) {
        if (step.wait.count() > 0) {
            co_await QCoro::sleepFor(step.wait);
        }
        if (alive.expired() || session != currentSession() || connectionState() != MediaConnectionState::reconnecting) {
            co_return;
        }
        try {
            QCoro::Task<> establishing = establish();
            co_await std::move(establishing);
        } catch (const MediaRoomError &failure) {
            if (alive.expired() || session != currentSession()) {
                co_return;
            }
            tearDownTransport();
            Log::write(Log::Category::call,
                       QStringLiteral("media room: joining again failed: %1").arg(failure.message()));
            step = m_reconnect.next(
                {.setback = ReconnectPolicy::Setback::rejoinFailed, .failedRejoins = attempt, .failure = failure});
            continue;
        }
        if (alive.expired() || session != currentSession()) {
            co_return;
        }
        setState(MediaConnectionState::connected);
        QCoro::Task<> republishing = republish();
        co_await std::move(republishing);
        co_return;
    }
    if (!alive.expired() && session == currentSession()) {
        endCall(step.cause);
    }
}

void LiveKitMediaRoom::endCall(std::optional<MediaDisconnectCause> cause)
{
    tearDownTransport();
    releaseLocalMedia();
    m_ownTracks.clear();
    m_remotes.clear();
    m_remoteBySid.clear();
    m_remoteByIdentity.clear();
    m_speakerLevels.clear();
    m_reportedSpeakers.clear();
    m_lastSequence.clear();
    m_volumes.clear();
    m_roomMetadata.clear();
    m_localSid.clear();
    nextSession();
    // The server's cause goes first: told of the Disconnected state alone,
    // an observer would take the end for a lost connection and join again.
    if (cause) {
        post([this, cause] { emit disconnected(cause); });
    }
    setState(MediaConnectionState::disconnected);
    if (!cause) {
        post([this] { emit disconnected(std::nullopt); });
    }
}

void LiveKitMediaRoom::releaseLocalMedia()
{
    for (LocalTrack &track : m_ownTracks) {
        if (track.microphoneConsumer >= 0) {
            m_media->removeMicrophoneConsumer(track.microphoneConsumer);
            track.microphoneConsumer = -1;
        }
        QObject::disconnect(track.frames);
        if (track.feed) {
            track.feed->close();
        }
        if (!track.isPushed && track.source == MediaTrackSource::microphone) {
            m_media->stopMicrophone();
        }
        if (!track.isPushed && track.source == MediaTrackSource::camera) {
            m_media->stopCamera();
        }
    }
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            stopReceiving(track);
        }
    }
}

QCoro::Task<> LiveKitMediaRoom::disconnectFromRoom()
{
    if (connectionState() == MediaConnectionState::disconnected) {
        co_return;
    }
    if (m_signal) {
        m_signal->leave();
    }
    endCall(std::nullopt);
}

LiveKitMediaRoom::ReceivedSound LiveKitMediaRoom::receivedSound() const
{
    ReceivedSound sound = m_soundOfEarlierConnections;
    if (m_subscriber) {
        sound.samples += m_subscriber->receivedSound().samples;
        sound.concealedSamples += m_subscriber->receivedSound().concealedSamples;
    }
    return sound;
}

void LiveKitMediaRoom::dropSignalling()
{
    if (m_signal) {
        onTransportLost(QStringLiteral("the signalling socket was dropped"));
    }
}

QList<DeviceOption> LiveKitMediaRoom::audioInputDevices() const
{
    return m_media->audioInputDevices();
}

QList<DeviceOption> LiveKitMediaRoom::audioOutputDevices() const
{
    return m_media->audioOutputDevices();
}

void LiveKitMediaRoom::setAudioInputDevice(const QString &id)
{
    m_audioInput = id;
    m_media->setAudioInputDevice(id);
}

void LiveKitMediaRoom::setAudioOutputDevice(const QString &id)
{
    m_audioOutput = id;
    m_media->setAudioOutputDevice(id);
}
