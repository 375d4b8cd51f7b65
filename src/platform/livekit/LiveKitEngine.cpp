#include "platform/livekit/LiveKitEngine.h"

#include "foundation/Log.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/livekit/SignalClient.h"
#include "platform/livekit/TurnTlsRelay.h"
#include "platform/livekit/WebRtcPeer.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QCoroTimer>
#include <QDeadlineTimer>

using namespace std::chrono_literals;

namespace {

constexpr auto kLookAgain = 20ms;
constexpr auto kMediaWatchInterval = 500ms;
// How long the publisher's checks wait for the subscriber's way to the
// server: the subscriber settles within about a second wherever anything
// gets through, and one that settles on nothing leaves the publisher to
// check every way, as it would have from the start.
constexpr auto kPublisherIcePatience = 3000ms;

using LiveKitProtocol::text;

} // namespace

LiveKitEngine::LiveKitEngine(LiveKitMediaRoom &room, MediaDue due)
    : m_room(room)
    , m_due(std::move(due))
{
    m_mediaWatch.setInterval(kMediaWatchInterval);
    connect(&m_mediaWatch, &QTimer::timeout, this, &LiveKitEngine::watchMedia);
}

LiveKitEngine::~LiveKitEngine()
{
    // Coroutines waiting on the call wake to find the engine gone.
    m_alive.reset();
}

MediaConnectionState LiveKitEngine::state() const
{
    return m_room.connectionState();
}

bool LiveKitEngine::isConnected() const
{
    return state() == MediaConnectionState::connected && m_publisher && m_signal;
}

bool LiveKitEngine::hasNewsWaiting() const
{
    return m_signal && m_signal->hasMessagesWaiting();
}

QCoro::Task<bool> LiveKitEngine::waitUntil(std::function<bool()> done, std::chrono::milliseconds patience)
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

void LiveKitEngine::send(const livekit::SignalRequest &request)
{
    if (m_signal) {
        m_signal->send(request);
    }
}

QCoro::Task<> LiveKitEngine::join(QUrl signalling, QString token)
{
    // Before anything starts, so that a media engine that cannot run turns
    // the join away cleanly.
    WebRtcPeer::startGStreamer();
    m_signallingUrl = signalling;
    m_token = token;
    m_pinnedToLoopback = LiveKitProtocol::isLoopbackHost(signalling.host());
    const quint64 session = m_room.nextSession();
    const std::weak_ptr<bool> alive = m_alive;
    m_room.setState(MediaConnectionState::connecting);
    for (int failedJoins = 1;; ++failedJoins) {
        std::optional<MediaRoomError> failure;
        try {
            QCoro::Task<> establishing = establish();
            co_await std::move(establishing);
        } catch (const MediaRoomError &failed) {
            failure = failed;
        }
        if (alive.expired() || session != m_room.currentSession()) {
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
        const bool isTransport
            = failure->kind() == MediaRoomError::Kind::transport || failure->kind() == MediaRoomError::Kind::blocked;
        if (!isTransport || step.action != ReconnectPolicy::Step::Action::rejoin) {
            m_room.setState(MediaConnectionState::disconnected);
            Log::write(Log::Category::call, QStringLiteral("media room: joining failed: %1").arg(failure->message()));
            throw *failure;
        }
        Log::write(Log::Category::call, QStringLiteral("media room: %1; joining again").arg(failure->message()));
    }
    m_room.setState(MediaConnectionState::connected);
}

QCoro::Task<> LiveKitEngine::establish()
{
    const quint64 session = m_room.currentSession();
    const std::weak_ptr<bool> alive = m_alive;
    auto *client = new SignalClient(this);
    m_signal = client;
    const SignalClient::Timeouts timeouts {m_timeouts.connect, m_timeouts.join};
    QCoro::Task<livekit::JoinResponse> joining = client->join(m_signallingUrl, m_token, timeouts);
    const livekit::JoinResponse join = co_await std::move(joining);
    if (alive.expired() || session != m_room.currentSession()) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled, QStringLiteral("The call was left while joining"),
                             MediaDisconnectCause::joinFailure);
    }
    connect(client, &SignalClient::received, this, &LiveKitEngine::onSignal);
    connect(client, &SignalClient::lost, this, &LiveKitEngine::onSignallingLost);
    m_participantSid = text(join.participant().sid());
    emit joined(join);
    buildTransport(join);
    client->startDelivery();
    // Both connections, or the call is not joined: the others would see us
    // sitting there and never see or hear us.
    QCoro::Task<bool> waiting
        = waitUntil([this] { return arePeersLive() || m_peerFailure.has_value(); }, m_timeouts.media);
    const bool isSettled = co_await std::move(waiting);
    if (alive.expired() || session != m_room.currentSession()) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled, QStringLiteral("The call was left while joining"),
                             MediaDisconnectCause::joinFailure);
    }
    if (!isSettled || m_peerFailure) {
        const QString why
            = m_peerFailure.value_or(QStringLiteral("the %1 connection did not come up in time")
                                         .arg(m_subscriber && m_subscriber->state() == PeerConnectionState::connected
                                                  ? QStringLiteral("publisher")
                                                  : QStringLiteral("subscriber")));
        Log::write(Log::Category::call, QStringLiteral("media room: ways to the server: ") + m_routes.summary());
        // The signalling got through; where no way for media answered at
        // all, the network between lets no call through.
        const bool reachedServer
            = (m_subscriber && m_subscriber->hasReachedServer()) || (m_publisher && m_publisher->hasReachedServer());
        if (!reachedServer) {
            throw MediaRoomError(MediaRoomError::Kind::blocked,
                                 QStringLiteral("No way for media to the server got through: ") + why,
                                 MediaDisconnectCause::connectionLost);
        }
        throw MediaRoomError(MediaRoomError::Kind::transport,
                             QStringLiteral("The media connection to the server could not be established: ") + why,
                             MediaDisconnectCause::connectionLost);
    }
}

void LiveKitEngine::buildTransport(const livekit::JoinResponse &join)
{
    QList<IceServer> servers;
    for (const livekit::ICEServer &server : join.ice_servers()) {
        IceServer ice {{}, QString::fromStdString(server.username()), QString::fromStdString(server.credential())};
        for (const std::string &url : server.urls()) {
            ice.urls << QString::fromStdString(url);
        }
        servers << ice;
    }
    m_routes = {};
    m_routes.offer(servers);
    servers = throughTlsRelays(servers);
    const bool pinnedToLoopback = m_pinnedToLoopback && m_pinnedAddress.isEmpty();
    m_subscriber = new WebRtcPeer(QStringLiteral("subscriber"), pinnedToLoopback, this);
    m_subscriber->sendFeedbackPromptly();
    m_subscriber->shapeAnswersWith([this](const QString &answer) {
        return LiveKitProtocol::answerWithTransportFeedback(
            m_subscriberOffer, LiveKitProtocol::answerWithOfferedRed(m_subscriberOffer, answer));
    });
    m_publisher = new WebRtcPeer(QStringLiteral("publisher"), pinnedToLoopback, this);
    m_peerFailure.reset();
    m_subscriberHeard = {};
    m_publisherHeard = {};
    m_bothConnected = Clock::now();
    m_mediaWatch.start();
    connectPeer(m_subscriber, servers);
    connectPeer(m_publisher, servers);
    if (join.subscriber_primary()) {
        startPublisherIceAfterSubscriber();
    }
    connect(m_subscriber, &WebRtcPeer::localDescriptionCreated, this, [this](const QString &type, const QString &sdp) {
        m_subscriberMids = LiveKitProtocol::midsOf(sdp);
        livekit::SignalRequest request;
        request.mutable_answer()->set_type(type.toStdString());
        request.mutable_answer()->set_sdp(LiveKitProtocol::answerAsSent(m_subscriberOffer, sdp).toStdString());
        request.mutable_answer()->set_id(m_subscriberOfferId);
        send(request);
    });
    connect(m_publisher, &WebRtcPeer::localDescriptionCreated, this, [this](const QString &type, const QString &sdp) {
        m_publisherMids = LiveKitProtocol::midsOf(sdp);
        livekit::SignalRequest request;
        request.mutable_offer()->set_type(type.toStdString());
        request.mutable_offer()->set_sdp(sdp.toStdString());
        request.mutable_offer()->set_id(++m_publisherOfferId);
        send(request);
    });
    emit transportBuilt();
    // Our data goes out on channels of our own, made before the first offer
    // so it carries them; the publisher is negotiated at once for them.
    m_publisher->createDataChannel(LiveKitProtocol::dataChannelOf(true), true, -1);
    m_publisher->createDataChannel(LiveKitProtocol::dataChannelOf(false), false, 0);
    m_publisher->negotiate();
}

// libnice, controlling the publisher's ICE, takes a way over TCP only once
// every check of a better way has ended, which where the network drops UDP
// is about 2 s after the TCP check was answered. The subscriber's ICE, which
// the server controls, settles at once on what gets through; and where the
// subscriber is the primary connection it has to come up first anyway. So
// the publisher's checks wait for the way the subscriber found (for a
// while), and take only the server's candidates over TCP where that way was
// TCP; a network that passes UDP gets every candidate, as before. A TURN
// server that gave us a relay ends the wait too: the publisher takes as long
// to settle on a relay whenever it starts, and the subscriber longer.
void LiveKitEngine::startPublisherIceAfterSubscriber()
{
    WebRtcPeer *publisher = m_publisher;
    publisher->holdServerCandidates();
    connect(m_subscriber, &WebRtcPeer::pathChosen, publisher,
            [publisher](IcePath path) { publisher->releaseServerCandidates(path == IcePath::tcp); });
    for (WebRtcPeer *peer : {m_subscriber.data(), publisher}) {
        connect(peer, &WebRtcPeer::iceCandidate, publisher, [publisher](int, const QString &candidate) {
            if (LiveKitProtocol::isRelayCandidate(candidate)) {
                publisher->releaseServerCandidates(false);
            }
        });
    }
    QTimer::singleShot(kPublisherIcePatience, publisher, [publisher] { publisher->releaseServerCandidates(false); });
}

// The ICE agent reaches a TURN server over TLS through a relay of ours,
// which does the TLS the agent would not.
QList<IceServer> LiveKitEngine::throughTlsRelays(const QList<IceServer> &servers)
{
    QList<IceServer> reachable;
    for (IceServer server : servers) {
        for (QString &url : server.urls) {
            if (!url.startsWith(QLatin1String("turns:"), Qt::CaseInsensitive)) {
                continue;
            }
            const std::optional<TurnTlsRelay::Address> address = TurnTlsRelay::addressOf(url);
            auto relay
                = address ? std::make_unique<TurnTlsRelay>(address->host, address->port, m_turnAuthorities) : nullptr;
            if (!relay || !relay->listen()) {
                Log::write(Log::Category::call,
                           QStringLiteral("media room: the TURN server %1 cannot be reached over TLS").arg(url));
                url.clear();
                continue;
            }
            TurnTlsRelay *created = relay.get();
            const auto note = [this, created] { m_routes.noteTls(created->serverName(), created->outcome()); };
            connect(created, &TurnTlsRelay::secured, this, note);
            connect(created, &TurnTlsRelay::refused, this, note);
            url = relay->localUrl();
            m_tlsRelays.push_back(std::move(relay));
        }
        server.urls.removeAll(QString());
        reachable << server;
    }
    return reachable;
}

void LiveKitEngine::connectPeer(WebRtcPeer *peer, const QList<IceServer> &servers)
{
    if (!m_pinnedAddress.isEmpty()) {
        peer->pinTo(m_pinnedAddress);
    }
    peer->limitRoutesTo(m_routesAllowed);
    peer->setIceServers(servers);
    const bool isPublisher = peer == m_publisher;
    connect(peer, &WebRtcPeer::iceCandidate, this, [this, isPublisher](int mline, const QString &candidate) {
        m_routes.noteLocalCandidate(candidate);
        livekit::SignalRequest request;
        const QStringList &mids = isPublisher ? m_publisherMids : m_subscriberMids;
        const QByteArray json = LiveKitProtocol::candidateJson(candidate, mline, mids.value(mline));
        request.mutable_trickle()->set_candidateinit(json.toStdString());
        request.mutable_trickle()->set_target(isPublisher ? livekit::PUBLISHER : livekit::SUBSCRIBER);
        send(request);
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
}

void LiveKitEngine::tearDownTransport()
{
    m_mediaWatch.stop();
    if (m_signal) {
        m_signal->disconnect(this);
        m_signal->close();
        m_signal->deleteLater();
    }
    for (const QPointer<WebRtcPeer> &peer : {m_publisher, m_subscriber}) {
        if (peer) {
            // The participants listen to the peers as well; nothing a
            // closing peer still reports is of any use to them.
            peer->disconnect();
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
    m_tlsRelays.clear();
    m_publisherMids.clear();
    m_subscriberMids.clear();
    m_subscriberOfferId = 0;
    m_subscriberOffer.clear();
    emit transportClosed();
}

void LiveKitEngine::leave()
{
    if (m_signal) {
        m_signal->leave();
    }
}

void LiveKitEngine::end()
{
    tearDownTransport();
    m_participantSid.clear();
}

void LiveKitEngine::dropSignalling()
{
    if (m_signal) {
        onTransportLost(QStringLiteral("the signalling socket was dropped"));
    }
}

void LiveKitEngine::onSignal(const livekit::SignalResponse &response)
{
    switch (response.message_case()) {
    case livekit::SignalResponse::kAnswer:
        if (m_publisher) {
            m_routes.noteRemoteDescription(text(response.answer().sdp()));
            m_publisher->setRemoteDescription(QStringLiteral("answer"), text(response.answer().sdp()));
        }
        break;
    case livekit::SignalResponse::kOffer: onSubscriberOffer(response.offer()); break;
    case livekit::SignalResponse::kTrickle: onTrickle(response.trickle()); break;
    case livekit::SignalResponse::kLeave: onServerLeave(response.leave().reason(), response.leave().action()); break;
    default: emit messageReceived(response); break;
    }
}

void LiveKitEngine::onSubscriberOffer(const livekit::SessionDescription &offer)
{
    if (!m_subscriber) {
        return;
    }
    QHash<QString, QString> midToTrack;
    for (const auto &[mid, track] : offer.mid_to_track_id()) {
        midToTrack.insert(text(mid), text(track));
    }
    m_subscriberOffer = text(offer.sdp());
    m_routes.noteRemoteDescription(m_subscriberOffer);
    const QString sdp = LiveKitProtocol::playableOffer(m_subscriberOffer);
    m_subscriberOfferId = offer.id();
    emit subscriberOffered(LiveKitProtocol::remoteTracksByMid(sdp, midToTrack));
    m_subscriber->setRemoteDescription(QStringLiteral("offer"), sdp);
}

void LiveKitEngine::onTrickle(const livekit::TrickleRequest &trickle)
{
    const bool isPublisher = trickle.target() == livekit::PUBLISHER;
    WebRtcPeer *peer = isPublisher ? m_publisher.data() : m_subscriber.data();
    const std::optional<LiveKitProtocol::Candidate> candidate = LiveKitProtocol::candidateFromJson(
        QByteArray::fromStdString(trickle.candidateinit()), isPublisher ? m_publisherMids : m_subscriberMids);
    if (peer && candidate) {
        m_routes.noteRemoteCandidate(candidate->candidate);
        peer->addIceCandidate(candidate->mlineIndex, candidate->candidate);
    }
}

void LiveKitEngine::onServerLeave(int reason, int action)
{
    if (action == livekit::LeaveRequest::DISCONNECT) {
        Log::write(Log::Category::call,
                   QStringLiteral("media room: the server ended the call (reason %1)").arg(reason));
        emit ended(LiveKitProtocol::causeOfLeave(reason));
        return;
    }
    onTransportLost(QStringLiteral("the server asked to connect again"));
}

// While joining, the join itself gives up on a connection that failed; once
// in the call, the call joins again.
void LiveKitEngine::onPeerFailed(const QString &why)
{
    if (state() == MediaConnectionState::connected) {
        onTransportLost(why);
    } else if (!m_peerFailure) {
        m_peerFailure = why;
    }
}

void LiveKitEngine::onTransportLost(const QString &why)
{
    if (state() != MediaConnectionState::connected) {
        return;
    }
    Log::write(Log::Category::call, QStringLiteral("media room: %1; joining again").arg(why));
    if (m_signal) {
        m_token = m_signal->token();
    }
    tearDownTransport();
    m_room.setState(MediaConnectionState::reconnecting);
    rejoin(m_room.currentSession(), m_reconnect.next({.setback = ReconnectPolicy::Setback::transportLost}));
}

QCoro::Task<> LiveKitEngine::rejoin(quint64 session, ReconnectPolicy::Step step)
{
    const std::weak_ptr<bool> alive = m_alive;
    for (int attempt = 1; step.action == ReconnectPolicy::Step::Action::rejoin; ++attempt) {
        if (step.wait.count() > 0) {
            co_await QCoro::sleepFor(step.wait);
        }
        if (alive.expired() || session != m_room.currentSession() || state() != MediaConnectionState::reconnecting) {
            co_return;
        }
        try {
            QCoro::Task<> establishing = establish();
            co_await std::move(establishing);
        } catch (const MediaRoomError &failure) {
            if (alive.expired() || session != m_room.currentSession()) {
                co_return;
            }
            tearDownTransport();
            Log::write(Log::Category::call,
                       QStringLiteral("media room: joining again failed: %1").arg(failure.message()));
            step = m_reconnect.next(
                {.setback = ReconnectPolicy::Setback::rejoinFailed, .failedRejoins = attempt, .failure = failure});
            continue;
        }
        if (alive.expired() || session != m_room.currentSession()) {
            co_return;
        }
        m_room.setState(MediaConnectionState::connected);
        emit rejoined();
        co_return;
    }
    if (!alive.expired() && session == m_room.currentSession()) {
        emit ended(step.cause);
    }
}

bool LiveKitEngine::arePeersLive() const
{
    return m_publisher && m_subscriber && m_publisher->state() == PeerConnectionState::connected
        && m_subscriber->state() == PeerConnectionState::connected;
}

// Only the signalling socket went: the server keeps the session while the
// peer connections live, so taking it up again spares everyone a leave and a
// join. A socket that took a resume before and never answered since is no
// longer worth one.
void LiveKitEngine::onSignallingLost(const QString &why)
{
    if (state() != MediaConnectionState::connected || !m_signal) {
        return;
    }
    const bool sessionKept = arePeersLive() && !m_participantSid.isEmpty() && m_signal->hasHeardPong();
    const ReconnectPolicy::Step step
        = m_reconnect.next({.setback = ReconnectPolicy::Setback::signallingLost, .sessionKept = sessionKept});
    if (step.action != ReconnectPolicy::Step::Action::resume) {
        onTransportLost(why);
        return;
    }
    Log::write(Log::Category::call, QStringLiteral("media room: %1; resuming the session").arg(why));
    m_token = m_signal->token();
    const LiveKitProtocol::KeepAlive keepAlive = m_signal->keepAlive();
    m_signal->disconnect(this);
    m_signal->deleteLater();
    m_signal = nullptr;
    m_room.setState(MediaConnectionState::reconnecting);
    resume(m_room.currentSession(), keepAlive);
}

QCoro::Task<> LiveKitEngine::resume(quint64 session, LiveKitProtocol::KeepAlive keepAlive)
{
    const std::weak_ptr<bool> alive = m_alive;
    auto *client = new SignalClient(this);
    m_signal = client;
    const SignalClient::Timeouts timeouts {m_timeouts.connect, m_timeouts.join};
    const QUrl url = LiveKitProtocol::resumeUrl(m_signallingUrl, m_participantSid);
    std::optional<MediaRoomError> failure;
    try {
        QCoro::Task<> resuming = client->resume(url, m_token, timeouts, keepAlive);
        co_await std::move(resuming);
    } catch (const MediaRoomError &failed) {
        failure = failed;
    }
    if (alive.expired() || session != m_room.currentSession() || m_signal != client) {
        co_return;
    }
    if (failure || !arePeersLive()) {
        Log::write(Log::Category::call,
                   QStringLiteral("media room: resuming failed: %1; joining again")
                       .arg(failure ? failure->message() : QStringLiteral("a peer connection failed")));
        tearDownTransport();
        rejoin(session, m_reconnect.next({.setback = ReconnectPolicy::Setback::resumeFailed}));
        co_return;
    }
    connect(client, &SignalClient::received, this, &LiveKitEngine::onSignal);
    connect(client, &SignalClient::lost, this, &LiveKitEngine::onSignallingLost);
    emit resumed();
    client->startDelivery();
    m_room.setState(MediaConnectionState::connected);
}

// webrtcbin cannot restart ICE on a connection it has, so the publisher is
// not offered again: its connection never stopped. Seen with GStreamer 1.22,
// whose webrtcbin renegotiates media but never its transport (ICE restarts
// were proposed upstream, gst-plugins-bad merge request 1877, and are not in
// it); once they are, a lost path can be restarted here.
void LiveKitEngine::describeConnections(livekit::SyncState &state) const
{
    if (m_subscriber && !m_subscriber->localDescription().isEmpty()) {
        state.mutable_answer()->set_type("answer");
        state.mutable_answer()->set_sdp(m_subscriber->localDescription().toStdString());
        state.mutable_answer()->set_id(m_subscriberOfferId);
    }
    if (m_publisher && !m_publisher->localDescription().isEmpty()) {
        state.mutable_offer()->set_type("offer");
        state.mutable_offer()->set_sdp(m_publisher->localDescription().toStdString());
        state.mutable_offer()->set_id(m_publisherOfferId);
    }
    for (const bool reliable : {true, false}) {
        livekit::DataChannelInfo *channel = state.add_data_channels();
        channel->set_label(LiveKitProtocol::dataChannelOf(reliable).toStdString());
        channel->set_target(livekit::PUBLISHER);
    }
}

bool LiveKitEngine::Hearing::isSilent(quint64 packetsNow, bool isDue, Clock::time_point now,
                                      std::chrono::milliseconds patience)
{
    if (packetsNow != packets || !isDue) {
        packets = packetsNow;
        since = now;
        return false;
    }
    return now - since >= patience;
}

// A path that stops carrying packets (a network that drops UDP) leaves the
// ICE agent content for minutes, and a connection that went down may never
// say failed; the silence, or the time it stays down, tells sooner. Either
// connection counts: one that carries only what we send is as much of the
// call as the other.
void LiveKitEngine::watchMedia()
{
    if (state() != MediaConnectionState::connected || !m_subscriber || !m_publisher) {
        return;
    }
    const auto now = Clock::now();
    const auto seconds = [now](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    };
    if (arePeersLive()) {
        m_bothConnected = now;
    } else if (now - m_bothConnected >= m_timeouts.silence) {
        onTransportLost(QStringLiteral("a media connection was down for %1 s").arg(seconds(m_bothConnected)));
        return;
    }
    if (m_subscriberHeard.isSilent(m_subscriber->packetsReceived(), m_due.toReceive(), now, m_timeouts.silence)) {
        onTransportLost(QStringLiteral("no media arrived for %1 s").arg(seconds(m_subscriberHeard.since)));
        return;
    }
    if (m_publisherHeard.isSilent(m_publisher->packetsReceived(), m_due.toSend(), now, m_timeouts.silence)) {
        onTransportLost(
            QStringLiteral("the server acknowledged nothing we sent for %1 s").arg(seconds(m_publisherHeard.since)));
    }
}

LiveKitEngine::ReceivedSound LiveKitEngine::receivedSound() const
{
    ReceivedSound sound = m_soundOfEarlierConnections;
    if (m_subscriber) {
        sound.samples += m_subscriber->receivedSound().samples;
        sound.concealedSamples += m_subscriber->receivedSound().concealedSamples;
    }
    return sound;
}
