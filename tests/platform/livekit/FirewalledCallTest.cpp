// Calls from behind firewalls: media over ICE/TCP to a server that takes it
// when UDP is blocked; through a real TURN server (Debian's coturn on
// loopback, handed out by the media server double as a LiveKit deployment
// hands its own out) when only the TURN server gets through, over TLS whose
// certificate is checked; and a plain answer when nothing does. On loopback
// the caller behind the firewall is limited to the ways it leaves open;
// across tests/mediaserver/impaired-network --firewall (ctest
// livekit_udp_blocked, livekit_tls_only) a real firewall stands between both
// callers and the double, with coturn beside the double. The TURN tests are
// skipped where coturn is not installed.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/livekit/IceRoutes.h"
#include "platform/livekit/IceServer.h"
#include "platform/livekit/TurnTlsRelay.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/SignallingRelay.h"
#include "support/TurnServer.h"

#include <QCoroTask>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// One person in the call, their microphone sounding a note of their own (an
// echo canceller takes the very tone its own microphone sends for an echo).
struct Caller
{
    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room {&media};

    explicit Caller(int note)
    {
        media.replaceSourceForTests(TestDeviceSource::kMicrophoneId,
                                    QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.3").arg(note));
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        // Signalling is slow under the sanitizers; the media connections
        // keep the bound a user's computer has.
        LiveKitMediaRoom::Timeouts timeouts = patientRoomTimeouts();
        timeouts.media = LiveKitMediaRoom::Timeouts {}.media;
        room.setTimeouts(timeouts);
        room.setRejoinWaits({});
    }

    bool hears() const
    {
        for (const MediaParticipant &participant : room.remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (track.source == MediaTrackSource::microphone && media.playoutLevel(track.sid) > 0.01) {
                    return true;
                }
            }
        }
        return false;
    }
};

class FirewalledCallTest : public ::testing::Test
{
protected:
    static QString token(MediaServerDouble &server, const QString &identity)
    {
        return server.control("/token", {{"identity", identity}, {"room", "office"}, {"name", identity}})
            .value("token")
            .toString();
    }

    // Alice behind the firewall, bob on an open network: each hears the other.
    static void joinAndHearEachOther(MediaServerDouble &server, Caller &alice, Caller &bob)
    {
        await(alice.room.connectToRoom(server.url().toString(), token(server, "alice")));
        await(bob.room.connectToRoom(server.url().toString(), token(server, "bob")));
        await(alice.room.local().setMicrophoneEnabled(true));
        await(bob.room.local().setMicrophoneEnabled(true));
        ASSERT_TRUE(runUntil([&] { return alice.hears() && bob.hears(); }, kRoomPatience))
            << "alice hears: " << alice.hears() << ", bob hears: " << bob.hears();
    }

    // Whether this runs behind the impaired network's firewall of this kind.
    static bool behindFirewall(const char *kind)
    {
        return qEnvironmentVariable("PLENDIX_FIREWALL") == QLatin1String(kind);
    }

    // Both behind the impaired network's firewall, signalling through a relay
    // on loopback, their media from the network's own address; nothing in
    // either room is limited.
    static void joinAcrossTheNetworkAndHearEachOther(MediaServerDouble &server, Caller &alice, Caller &bob)
    {
        const SignallingRelay relay(server.url());
        const QString ownAddress = qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_ADDRESS");
        alice.room.pinMediaTo(ownAddress);
        bob.room.pinMediaTo(ownAddress);
        await(alice.room.connectToRoom(relay.url().toString(), token(server, "alice")));
        await(bob.room.connectToRoom(relay.url().toString(), token(server, "bob")));
        await(alice.room.local().setMicrophoneEnabled(true));
        await(bob.room.local().setMicrophoneEnabled(true));
        ASSERT_TRUE(runUntil([&] { return alice.hears() && bob.hears(); }, kRoomPatience))
            << "alice hears: " << alice.hears() << ", bob hears: " << bob.hears();
    }
};

class TurnRelayTest : public FirewalledCallTest
{
protected:
    void SetUp() override
    {
        if (!TurnServer::isInstalled()) {
            GTEST_SKIP() << "coturn (turnserver) or openssl is not installed";
        }
    }
};

} // namespace

TEST_F(FirewalledCallTest, WithUdpBlockedTheCallGoesOverTcpToAServerThatTakesIceOverTcp)
{
    MediaServerDouble server;
    ASSERT_TRUE(server.start({"--ice-tcp"}));
    Caller alice(440);
    Caller bob(554);
    alice.room.limitMediaTo(MediaRoutes::tcpOnly);

    joinAndHearEachOther(server, alice, bob);
}

TEST_F(TurnRelayTest, WithUdpBlockedTheCallGoesThroughTurnOverTcp)
{
    TurnServer turn;
    ASSERT_TRUE(turn.start(TurnServer::Listener::tcp)) << turn.log().toStdString();
    MediaServerDouble server;
    const QString url = QStringLiteral("turn:127.0.0.1:%1?transport=tcp").arg(turn.port());
    ASSERT_TRUE(server.start({"--ice-servers", turn.iceServers({url})}));
    Caller alice(440);
    Caller bob(554);
    alice.room.limitMediaTo(MediaRoutes::relaysOnly);

    joinAndHearEachOther(server, alice, bob);
    // The TURN server gave our user a relay, over its TCP listener: it has
    // no other.
    EXPECT_TRUE(turn.log().contains("username=<plendix>")) << turn.log().toStdString();
}

TEST_F(TurnRelayTest, WhereOnlyTlsGetsOutTheCallGoesThroughTurnOverVerifiedTls)
{
    TurnServer turn;
    ASSERT_TRUE(turn.start(TurnServer::Listener::tls)) << turn.log().toStdString();
    MediaServerDouble server;
    const QString url = QStringLiteral("turns:localhost:%1?transport=tcp").arg(turn.port());
    ASSERT_TRUE(server.start({"--ice-servers", turn.iceServers({url})}));
    const LogCapture log(Log::Category::call);
    Caller alice(440);
    Caller bob(554);
    alice.room.trustTurnAuthorities(turn.authority());
    bob.room.trustTurnAuthorities(turn.authority());
    alice.room.limitMediaTo(MediaRoutes::relaysOnly);

    joinAndHearEachOther(server, alice, bob);
    const QString secured
        = QStringLiteral("TURN over TLS to localhost:%1: secured with TLS 1.3, the certificate verified for localhost")
              .arg(turn.port());
    EXPECT_TRUE(log.lines().contains(secured)) << log.lines().join('\n').toStdString();
    // The server's only listener takes TLS alone, and it relayed for our user.
    EXPECT_TRUE(turn.log().contains("username=<plendix>")) << turn.log().toStdString();
}

// A certificate that does not verify, for either reason, fails that server and
// says why; with no other way to the server, the join says the network lets
// no call through, and the log says which ways were tried.
TEST_F(TurnRelayTest, ACertificateThatDoesNotVerifyIsRefusedAndTheJoinSaysTheNetworkBlocksCalls)
{
    struct Case
    {
        TurnServer::Certificate certificate;
        const char *host;
        const char *reason;
    };
    const Case cases[] = {
        {TurnServer::Certificate::selfSigned, "localhost", "self-signed"},
        {TurnServer::Certificate::fromTestAuthority, "127.0.0.1", "host name did not match"},
    };
    for (const Case &c : cases) {
        TurnServer turn;
        ASSERT_TRUE(turn.start(TurnServer::Listener::tls, c.certificate)) << turn.log().toStdString();
        MediaServerDouble server;
        const QString url = QStringLiteral("turns:%1:%2?transport=tcp").arg(c.host).arg(turn.port());
        ASSERT_TRUE(server.start({"--ice-servers", turn.iceServers({url})}));
        const LogCapture log(Log::Category::call);
        Caller alice(440);
        alice.room.trustTurnAuthorities(turn.authority());
        alice.room.limitMediaTo(MediaRoutes::relaysOnly);

        const MediaRoomError failure
            = awaitError<MediaRoomError>(alice.room.connectToRoom(server.url().toString(), token(server, "alice")));
        EXPECT_EQ(failure.kind(), MediaRoomError::Kind::blocked) << failure.message().toStdString();
        const QString lines = log.lines().join('\n');
        const QString refused
            = QStringLiteral("TURN over TLS to %1:%2: the certificate was refused: ").arg(c.host).arg(turn.port());
        EXPECT_TRUE(lines.contains(refused)) << c.host << '\n' << lines.toStdString();
        EXPECT_TRUE(lines.contains(c.reason, Qt::CaseInsensitive)) << lines.toStdString();
        EXPECT_TRUE(lines.contains("ways to the server: UDP: ")) << lines.toStdString();
        EXPECT_TRUE(lines.contains("TURN/TLS: 1 server(s), no relay address")) << lines.toStdString();
        EXPECT_FALSE(turn.log().contains("username=<plendix>")) << "no allocation over an unverified connection";
    }
}

TEST_F(FirewalledCallTest, BehindANetworkThatDropsUdpTheCallGoesOverIceTcp)
{
    if (!behindFirewall("udp-blocked")) {
        GTEST_SKIP() << "runs behind tests/mediaserver/impaired-network --firewall udp-blocked";
    }
    MediaServerDouble server;
    ASSERT_TRUE(server.start({"--ice-tcp"}));
    const LogCapture log(Log::Category::call);
    Caller alice(440);
    Caller bob(554);

    joinAcrossTheNetworkAndHearEachOther(server, alice, bob);
    // The subscriber found that only TCP gets through, and the publisher
    // checked no other way: it never waits out checks the network drops.
    const QStringList lines = log.lines();
    const auto logged = [&lines](const QString &step) {
        return std::count_if(lines.begin(), lines.end(), [&step](const QString &line) { return line.contains(step); });
    };
    EXPECT_GE(logged("subscriber: ICE settled on TCP"), 2) << lines.join('\n').toStdString();
    EXPECT_GE(logged("publisher: ICE over TCP only"), 2) << lines.join('\n').toStdString();
    EXPECT_GE(logged("publisher: ICE settled on TCP"), 2) << lines.join('\n').toStdString();
}

// The server hands out its TURN server as a deployment does, over UDP first;
// the UDP one never answers, and the TCP one carries the call.
TEST_F(TurnRelayTest, BehindANetworkThatDropsUdpTheCallGoesThroughTurnOverTcp)
{
    if (!behindFirewall("udp-blocked")) {
        GTEST_SKIP() << "runs behind tests/mediaserver/impaired-network --firewall udp-blocked";
    }
    TurnServer turn;
    ASSERT_TRUE(turn.start(TurnServer::Listener::all)) << turn.log().toStdString();
    const QString at = QStringLiteral("%1:%2").arg(turn.address()).arg(turn.port());
    const QStringList urls {"turn:" + at + "?transport=udp", "turn:" + at + "?transport=tcp"};
    MediaServerDouble server;
    ASSERT_TRUE(server.start({"--ice-servers", turn.iceServers(urls)}));
    Caller alice(440);
    Caller bob(554);

    joinAcrossTheNetworkAndHearEachOther(server, alice, bob);
    EXPECT_TRUE(turn.log().contains("username=<plendix>")) << turn.log().toStdString();
}

TEST_F(FirewalledCallTest, BehindANetworkThatDropsUdpAJoinWithNoOtherWaySaysTheNetworkBlocksCalls)
{
    if (!behindFirewall("udp-blocked")) {
        GTEST_SKIP() << "runs behind tests/mediaserver/impaired-network --firewall udp-blocked";
    }
    MediaServerDouble server;
    ASSERT_TRUE(server.start());
    const SignallingRelay relay(server.url());
    const LogCapture log(Log::Category::call);
    Caller alice(440);
    alice.room.pinMediaTo(qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_ADDRESS"));

    const MediaRoomError failure
        = awaitError<MediaRoomError>(alice.room.connectToRoom(relay.url().toString(), token(server, "alice")));
    EXPECT_EQ(failure.kind(), MediaRoomError::Kind::blocked) << failure.message().toStdString();
    EXPECT_TRUE(log.lines().join('\n').contains("ways to the server: UDP: ")) << log.lines().join('\n').toStdString();
}

// The server hands out every way a deployment has (ICE over TCP on a port of
// its own, TURN over UDP and TCP on 3478, over TLS on 443): only TLS to 443
// gets through, and only with the certificate verified for the address
// named.
TEST_F(TurnRelayTest, WhereOnlyTlsTo443GetsOutTheCallGoesThroughTurnOverVerifiedTls)
{
    if (!behindFirewall("tls-only")) {
        GTEST_SKIP() << "runs behind tests/mediaserver/impaired-network --firewall tls-only";
    }
    TurnServer turn;
    ASSERT_TRUE(turn.start(TurnServer::Listener::all)) << turn.log().toStdString();
    const QString plain = QStringLiteral("%1:%2").arg(turn.address()).arg(turn.port());
    const QString secure = QStringLiteral("%1:%2").arg(turn.address()).arg(turn.tlsPort());
    const QStringList urls {"turn:" + plain + "?transport=udp", "turn:" + plain + "?transport=tcp",
                            "turns:" + secure + "?transport=tcp"};
    MediaServerDouble server;
    ASSERT_TRUE(server.start({"--ice-tcp", "--ice-servers", turn.iceServers(urls)}));
    const LogCapture log(Log::Category::call);
    Caller alice(440);
    Caller bob(554);
    alice.room.trustTurnAuthorities(turn.authority());
    bob.room.trustTurnAuthorities(turn.authority());

    joinAcrossTheNetworkAndHearEachOther(server, alice, bob);
    // Whichever version the two agree on, as long as it is one a browser takes.
    const QRegularExpression secured(
        QStringLiteral("^TURN over TLS to %1: secured with TLS 1\\.[23], the certificate verified for %2$")
            .arg(QRegularExpression::escape(secure), QRegularExpression::escape(turn.address())));
    EXPECT_FALSE(log.lines().filter(secured).isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(turn.log().contains("username=<plendix>")) << turn.log().toStdString();
}

// LiveKit names a TURN server over TLS "turns:host:port?transport=tcp";
// anything the relay cannot carry (TLS over UDP, credentials in the address,
// a port that is no port) is no address for it.
TEST(TurnTlsRelay, TakesTheAddressOfATurnServerOverTls)
{
    struct Case
    {
        const char *url;
        std::optional<std::pair<const char *, quint16>> address;
    };
    const Case cases[] = {
        {"turns:turn.example.com:443?transport=tcp", {{"turn.example.com", 443}}},
        {"turns:turn.example.com", {{"turn.example.com", 5349}}},
        {"TURNS://turn.example.com:5350", {{"turn.example.com", 5350}}},
        {"turns:[2001:db8::1]:443?transport=tcp", {{"2001:db8::1", 443}}},
        {"turns:[2001:db8::1]", {{"2001:db8::1", 5349}}},
        {"turns:turn.example.com:443?transport=udp", std::nullopt},
        {"turns:user@turn.example.com:443", std::nullopt},
        {"turns:turn.example.com:0", std::nullopt},
        {"turns:turn.example.com:99999", std::nullopt},
        {"turns:turn.example.com:https", std::nullopt},
        {"turns:2001:db8::1:443", std::nullopt},
        {"turns:[2001:db8::1", std::nullopt},
        {"turns::443", std::nullopt},
        {"turn:turn.example.com:3478?transport=tcp", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto address = TurnTlsRelay::addressOf(QString::fromUtf8(c.url));
        ASSERT_EQ(address.has_value(), c.address.has_value()) << c.url;
        if (address) {
            EXPECT_EQ(address->host, QString::fromUtf8(c.address->first)) << c.url;
            EXPECT_EQ(address->port, c.address->second) << c.url;
        }
    }
}

// What a join whose media never came up says of each way it had.
TEST(IceRoutes, SaysWhichWaysWereTriedAndHowEachEnded)
{
    IceRoutes routes;
    routes.offer({IceServer {
        {"turn:turn.example.com:3478?transport=udp", "turns:turn.example.com:443?transport=tcp"}, "user", "secret"}});
    routes.noteLocalCandidate("candidate:1 1 UDP 2015363327 192.0.2.7 50000 typ host");
    routes.noteLocalCandidate("candidate:2 1 TCP 1015021823 192.0.2.7 9 typ host tcptype active");
    routes.noteRemoteDescription("v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                                 "a=candidate:3 1 udp 2130706431 203.0.113.5 7882 typ host\r\n");
    routes.noteTls("turn.example.com:443", "the certificate was refused: The certificate has expired");
    EXPECT_EQ(routes.summary(),
              "UDP: 1 of ours, 1 of the server's: no answer; TCP: 1 of ours, 0 of the server's: nothing to try; "
              "TURN/UDP: 1 server(s), no relay address; TURN/TCP: not offered; TURN/TLS: 1 server(s), no relay "
              "address; turn.example.com:443: the certificate was refused: The certificate has expired");

    routes.noteLocalCandidate("candidate:4 1 UDP 8388607 198.51.100.9 61000 typ relay raddr 0.0.0.0 rport 0");
    EXPECT_TRUE(routes.summary().contains("TURN/UDP: 1 server(s), relay addresses but no answer"))
        << routes.summary().toStdString();
}
