#include "platform/livekit/LiveKitProtocol.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

struct AddressCase
{
    const char *given;
    const char *expected; // empty: refused
};

} // namespace

TEST(LiveKitProtocol, SignallingAddressIsSecureExceptOnThisComputer)
{
    const AddressCase cases[] = {
        {"https://media.example.com", "wss://media.example.com/rtc"},
        {"wss://media.example.com/", "wss://media.example.com/rtc"},
        {"https://media.example.com/tenant/a", "wss://media.example.com/tenant/a/rtc"},
        {"http://127.0.0.1:7880", "ws://127.0.0.1:7880/rtc"},
        {"ws://localhost:7880", "ws://localhost:7880/rtc"},
        {"ws://[::1]:7880", "ws://[::1]:7880/rtc"},
        {"http://media.example.com", ""},
        {"ws://10.0.0.5:7880", ""},
        {"ftp://media.example.com", ""},
        {"loopback://media/room", ""},
        {"https://user:secret@media.example.com", ""},
        {"not an address", ""},
        {"", ""},
    };
    for (const AddressCase &test : cases) {
        // Every other address asks for adaptive stream.
        const bool adaptive = (&test - cases) % 2 == 1;
        const std::optional<QUrl> url
            = LiveKitProtocol::signallingUrl(QString::fromUtf8(test.given), "1.2.3", adaptive);
        if (!*test.expected) {
            EXPECT_FALSE(url) << test.given;
            continue;
        }
        ASSERT_TRUE(url) << test.given;
        EXPECT_EQ(url->adjusted(QUrl::RemoveQuery).toString().toStdString(), test.expected);
        const QUrlQuery query(*url);
        EXPECT_EQ(query.queryItemValue("protocol"), "16");
        EXPECT_EQ(query.queryItemValue("auto_subscribe"), "1");
        EXPECT_EQ(query.queryItemValue("sdk"), "cpp");
        EXPECT_EQ(query.queryItemValue("version"), "1.2.3");
        EXPECT_FALSE(query.hasQueryItem("access_token"));
        EXPECT_EQ(query.queryItemValue("adaptive_stream"), adaptive ? "1" : "") << test.given;
    }
}

TEST(LiveKitProtocol, LeaveReasonsMapOntoCauses)
{
    using Cause = MediaDisconnectCause;
    const std::pair<int, std::optional<Cause>> cases[] = {
        {0, Cause::other},
        {1, std::nullopt},
        {2, Cause::duplicateIdentity},
        {3, Cause::serverShutdown},
        {4, Cause::participantRemoved},
        {5, Cause::roomDeleted},
        {6, Cause::stateMismatch},
        {7, Cause::joinFailure},
        {8, Cause::other},
        {9, Cause::connectionLost},
        {10, Cause::other},
        {11, Cause::other},
        {13, Cause::other},
        {14, Cause::connectionLost},
        {15, Cause::connectionLost},
        {16, Cause::other},
        {99, Cause::other},
        {-1, Cause::other},
    };
    for (const auto &[reason, cause] : cases) {
        EXPECT_EQ(LiveKitProtocol::causeOfLeave(reason), cause) << "reason " << reason;
    }
}

TEST(LiveKitProtocol, QualityAndSourceNumbers)
{
    EXPECT_EQ(LiveKitProtocol::qualityOf(0), MediaConnectionQuality::poor);
    EXPECT_EQ(LiveKitProtocol::qualityOf(1), MediaConnectionQuality::good);
    EXPECT_EQ(LiveKitProtocol::qualityOf(2), MediaConnectionQuality::excellent);
    EXPECT_EQ(LiveKitProtocol::qualityOf(3), MediaConnectionQuality::lost);
    EXPECT_EQ(LiveKitProtocol::qualityOf(7), MediaConnectionQuality::unknown);
    for (MediaTrackSource source : {MediaTrackSource::microphone, MediaTrackSource::camera,
                                    MediaTrackSource::screenShare, MediaTrackSource::screenShareAudio}) {
        EXPECT_EQ(LiveKitProtocol::sourceOf(LiveKitProtocol::sourceCode(source), 0), source);
    }
    EXPECT_EQ(LiveKitProtocol::sourceOf(0, 0), MediaTrackSource::microphone);
    EXPECT_EQ(LiveKitProtocol::sourceOf(0, 1), MediaTrackSource::camera);
}

TEST(LiveKitProtocol, SubscriberMLinesNameTheirParticipantAndTrack)
{
    const QString sdp = QStringLiteral("v=0\r\n"
                                       "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                                       "a=mid:0\r\n"
                                       "a=msid:PA_alice|TR_stream TR_audio\r\n"
                                       "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                                       "a=mid:1\r\n"
                                       "a=ssrc:42 msid:PA_bob TR_video\r\n"
                                       "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                                       "a=mid:2\r\n"
                                       "a=msid:PA_carol|stream trackid\r\n"
                                       "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                                       "a=mid:3\r\n"
                                       "a=msid:broken\r\n"
                                       "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                                       "a=mid:4\r\n");
    const auto tracks = LiveKitProtocol::remoteTracksByMid(sdp, {{QStringLiteral("2"), QStringLiteral("TR_mapped")}});
    using Line = LiveKitProtocol::RemoteTrackLine;
    EXPECT_EQ(tracks.value("0"), (Line {"PA_alice", "TR_audio"}));
    EXPECT_EQ(tracks.value("1"), (Line {"PA_bob", "TR_video"}));
    EXPECT_EQ(tracks.value("2"), (Line {"PA_carol", "TR_mapped"}));
    EXPECT_FALSE(tracks.contains("3"));
    EXPECT_FALSE(tracks.contains("4"));
    EXPECT_EQ(LiveKitProtocol::midsOf(sdp), (QStringList {"0", "1", "2", "3", "4"}));
}

TEST(LiveKitProtocol, PausedMediaStaysReceivableAndTheRestIsKept)
{
    const QString offer = QStringLiteral("v=0\r\n"
                                         "a=group:BUNDLE 0 1 2\r\n"
                                         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                                         "a=inactive\r\n"
                                         "a=mid:0\r\n"
                                         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                                         "a=inactive\r\n"
                                         "a=mid:1\r\n"
                                         "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                                         "a=mid:2\r\n"
                                         "a=inactive\r\n"
                                         "a=ssrc:42 cname:inactive\r\n");
    QString expected = offer;
    expected.replace(expected.indexOf("a=inactive"), 10, "a=sendonly");
    expected.replace(expected.lastIndexOf("a=inactive\r"), 10, "a=sendonly");
    EXPECT_EQ(LiveKitProtocol::keepingMediaReceivable(offer), expected);
    EXPECT_EQ(LiveKitProtocol::keepingMediaReceivable(expected), expected);
}

TEST(LiveKitProtocol, CandidatesTravelAsJson)
{
    const QByteArray json = LiveKitProtocol::candidateJson("candidate:1 1 UDP 1 127.0.0.1 5000 typ host", 1, "video1");
    const auto back = LiveKitProtocol::candidateFromJson(json, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mlineIndex, 1);
    EXPECT_EQ(back->candidate, "candidate:1 1 UDP 1 127.0.0.1 5000 typ host");
    const auto byMid = LiveKitProtocol::candidateFromJson(R"({"candidate":"candidate:x","sdpMid":"b"})", {"a", "b"});
    ASSERT_TRUE(byMid);
    EXPECT_EQ(byMid->mlineIndex, 1);
    EXPECT_FALSE(LiveKitProtocol::candidateFromJson(R"({"candidate":"candidate:x","sdpMid":"z"})", {"a"}));
    EXPECT_FALSE(LiveKitProtocol::candidateFromJson(R"({"candidate":""})", {"a"}));
    EXPECT_FALSE(LiveKitProtocol::candidateFromJson("garbage", {"a"}));
}

TEST(LiveKitProtocol, SpeakersAreOrderedLoudestFirst)
{
    EXPECT_EQ(LiveKitProtocol::speakersByLevel({{"a", 0.2f}, {"b", 0.9f}, {"c", 0.5f}}), (QStringList {"b", "c", "a"}));
    EXPECT_TRUE(LiveKitProtocol::speakersByLevel({}).isEmpty());
}
