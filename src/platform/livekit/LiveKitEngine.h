#pragma once

#include "livekit_rtc.pb.h"

#include "platform/livekit/IceRoutes.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/MediaRoutes.h"
#include "platform/livekit/ReconnectPolicy.h"
#include "platform/mediaroom/MediaRoom.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LiveKitMediaRoom;
class SignalClient;
class TurnTlsRelay;
class WebRtcPeer;

// A LiveKit room's connection to the media server, as LiveKit's own SDKs
// call their engine: the signalling client, the publisher and subscriber
// peer connections, the join, the resume of a session whose socket was lost,
// the join again after a lost connection, and the watch on the media, which
// tells a dead path sooner than ICE does. It moves its room through the
// connection states. What the server says about participants and tracks it
// hands on unread (messageReceived); the participants reach the server
// through it (send, publisher, subscriber).
class LiveKitEngine : public QObject
{
    Q_OBJECT

public:
    struct Timeouts
    {
        std::chrono::milliseconds connect {5000};
        std::chrono::milliseconds join {5000};
        // From the join until both peer connections are up; a join that
        // misses it is made again, as a connection still handshaking by
        // then is stuck in ever longer retransmission waits.
        std::chrono::milliseconds media {5000};
        std::chrono::milliseconds publish {10000};
        // How long a peer connection may stay down, or silent while media
        // is due on it, before it counts as lost.
        std::chrono::milliseconds silence {10000};
    };

    // Whether media is due on each connection: the media watch counts a
    // connection silent only while it is.
    struct MediaDue
    {
        std::function<bool()> toReceive;
        std::function<bool()> toSend;
    };

    // The sound received so far, in 48 kHz samples over every remote track,
    // and how much of it was made up for lost packets.
    struct ReceivedSound
    {
        qint64 samples = 0;
        qint64 concealedSamples = 0;
    };

    LiveKitEngine(LiveKitMediaRoom &room, MediaDue due);
    ~LiveKitEngine() override;

    const Timeouts &timeouts() const { return m_timeouts; }
    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }
    // The waits between attempts to join again after a lost connection; as
    // many attempts as waits.
    void setRejoinWaits(QList<std::chrono::milliseconds> waits) { m_reconnect = ReconnectPolicy(std::move(waits)); }
    // Media goes over this address of ours alone.
    void pinMediaTo(const QString &address) { m_pinnedAddress = address; }
    // For tests: the authorities a TURN server's certificate must chain to,
    // in place of this computer's store.
    void trustTurnAuthorities(QList<QSslCertificate> authorities) { m_turnAuthorities = std::move(authorities); }
    // For tests: media goes these ways alone, as behind a firewall.
    void limitMediaTo(MediaRoutes routes) { m_routesAllowed = routes; }

    // Joins the call in a new session of the room; a first join whose
    // transport fails is made again as the reconnect policy allows. Throws
    // MediaRoomError; on return the room is Connected.
    QCoro::Task<> join(QUrl signalling, QString token);
    // Tells the server we leave.
    void leave();
    // Closes the connections and forgets the session.
    void end();
    // Closes the signalling socket as a broken network would.
    void dropSignalling();

    // In the call with both peer connections made (they may still be
    // handshaking after a join again), so that tracks can be added.
    bool isConnected() const;
    // False when patience ran out or the engine went away; callers check
    // aliveness.
    QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds patience);
    bool isSignalling() const { return !m_signal.isNull(); }
    // Whether the server's messages wait on the signalling socket to be read.
    bool hasNewsWaiting() const;
    // Dropped while there is no signalling socket.
    void send(const livekit::SignalRequest &request);
    // Both none between a lost connection and the join again.
    WebRtcPeer *publisher() const { return m_publisher; }
    WebRtcPeer *subscriber() const { return m_subscriber; }
    // Our participant's sid in the session; empty outside one.
    const QString &participantSid() const { return m_participantSid; }
    // What the server needs of the connections to take a session up again:
    // their last descriptions and our data channels.
    void describeConnections(livekit::SyncState &state) const;
    ReceivedSound receivedSound() const;

signals:
    // The server's answer to a join, before the peer connections are made.
    void joined(const livekit::JoinResponse &join);
    // New peer connections, for the participants to send and receive on.
    void transportBuilt();
    // The peer connections went, with whatever they carried.
    void transportClosed();
    // The server offers the subscriber these remote tracks, by m-line.
    void subscriberOffered(const QHash<QString, LiveKitProtocol::RemoteTrackLine> &tracksByMid);
    // Whatever else the server says, for the room to route.
    void messageReceived(const livekit::SignalResponse &response);
    // The session was taken up again over a new socket; the server needs to
    // hear what it carried before anything else (describeConnections).
    void resumed();
    // Joined again after a lost connection: the server knows none of our
    // tracks.
    void rejoined();
    // The server ended the call, or it could not be joined again.
    void ended(std::optional<MediaDisconnectCause> cause);

private:
    using Clock = std::chrono::steady_clock;
    // What one peer connection has received, and since when it stood still.
    struct Hearing
    {
        quint64 packets = 0;
        Clock::time_point since = Clock::now();
        // Whether nothing arrived for patience while something was due.
        bool isSilent(quint64 packetsNow, bool isDue, Clock::time_point now, std::chrono::milliseconds patience);
    };

    MediaConnectionState state() const;
    QCoro::Task<> establish();
    void buildTransport(const livekit::JoinResponse &join);
    QList<IceServer> throughTlsRelays(const QList<IceServer> &servers);
    void connectPeer(WebRtcPeer *peer, const QList<IceServer> &servers);
    void startPublisherIceAfterSubscriber();
    void tearDownTransport();
    void onSignal(const livekit::SignalResponse &response);
    void onSubscriberOffer(const livekit::SessionDescription &offer);
    void onTrickle(const livekit::TrickleRequest &trickle);
    void onServerLeave(int reason, int action);
    void onPeerFailed(const QString &why);
    void onTransportLost(const QString &why);
    QCoro::Task<> rejoin(quint64 session, ReconnectPolicy::Step step);
    bool arePeersLive() const;
    void onSignallingLost(const QString &why);
    QCoro::Task<> resume(quint64 session, LiveKitProtocol::KeepAlive keepAlive);
    void watchMedia();

    LiveKitMediaRoom &m_room;
    const MediaDue m_due;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Timeouts m_timeouts;
    ReconnectPolicy m_reconnect;
    QTimer m_mediaWatch;
    Hearing m_subscriberHeard;
    Hearing m_publisherHeard;
    Clock::time_point m_bothConnected;
    // Why a peer connection failed while the call was being joined.
    std::optional<QString> m_peerFailure;
    QUrl m_signallingUrl;
    QString m_token;
    bool m_pinnedToLoopback = false;
    QString m_pinnedAddress;
    QList<QSslCertificate> m_turnAuthorities;
    MediaRoutes m_routesAllowed = MediaRoutes::all;
    // One for each "turns:" server of the session's.
    std::vector<std::unique_ptr<TurnTlsRelay>> m_tlsRelays;
    IceRoutes m_routes;
    QString m_participantSid;

    QPointer<SignalClient> m_signal;
    QPointer<WebRtcPeer> m_publisher;
    QPointer<WebRtcPeer> m_subscriber;
    QStringList m_publisherMids;
    QStringList m_subscriberMids;
    quint32 m_publisherOfferId = 0;
    quint32 m_subscriberOfferId = 0;
    // The server's last subscriber offer as it came, which our answer follows.
    QString m_subscriberOffer;
    ReceivedSound m_soundOfEarlierConnections;
};
