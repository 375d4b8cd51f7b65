#include "platform/livekit/LiveKitProtocol.h"

#include <QUrlQuery>

#include <cmath>
#include <limits>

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

// The resume keeps the join's address and query and names the session,
// whatever characters the server chose for its id.
TEST(LiveKitProtocol, AResumeAsksForTheSameSessionOnTheSameAddress)
{
    const QUrl join = *LiveKitProtocol::signallingUrl("https://media.example.com/lk", "1.2.3", true);
    for (const QString &sid : {QStringLiteral("PA_7"), QStringLiteral("PA_&sid=other#x")}) {
        const QUrl resume = LiveKitProtocol::resumeUrl(join, sid);
        EXPECT_EQ(resume.adjusted(QUrl::RemoveQuery), join.adjusted(QUrl::RemoveQuery));
        const QUrlQuery query(resume);
        EXPECT_EQ(query.queryItemValue("reconnect"), "1");
        EXPECT_EQ(query.queryItemValue("sid", QUrl::FullyDecoded), sid);
        EXPECT_EQ(query.allQueryItemValues("sid").size(), 1);
        EXPECT_EQ(query.queryItemValue("reconnect_reason"), "1");
        EXPECT_EQ(query.queryItemValue("adaptive_stream"), "1");
        EXPECT_EQ(query.queryItemValue("version"), "1.2.3");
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

namespace {

// The m-line of a mid in a description: its payload types, and its direction.
struct AnsweredLine
{
    QString formats;
    QString direction;
};

AnsweredLine lineOf(const QString &sdp, const QString &mid)
{
    AnsweredLine found;
    AnsweredLine current;
    bool isWanted = false;
    const auto finish = [&] {
        if (isWanted) {
            found = current;
        }
    };
    for (const QString &raw : sdp.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith("m=")) {
            finish();
            current = {line.section(u' ', 3), QString()};
            isWanted = false;
        } else if (line == "a=sendonly" || line == "a=recvonly" || line == "a=sendrecv" || line == "a=inactive") {
            current.direction = line.mid(2);
        } else if (line == "a=mid:" + mid) {
            isWanted = true;
        }
    }
    finish();
    return found;
}

struct OfferedLine
{
    const char *mid;
    const char *section; // after the mid
    const char *playedFormats; // what webrtcbin is offered
    const char *answeredDirection; // what the server is answered
};

} // namespace

// Each audio and video line is answered with the first codec we can play,
// with retransmission kept for it, and Opus with the RED that carries it
// ahead of it where that is offered; a line offered inactive, or with
// nothing we can play, is answered inactive, while webrtcbin still reads it
// as sent on, so that the server can reuse it.
TEST(LiveKitProtocol, AnswersTakeOnlyWhatWeCanPlay)
{
    const OfferedLine lines[] = {
        {"0",
         "m=video 9 UDP/TLS/RTP/SAVPF 102 103 96 97\r\na=sendonly\r\na=rtpmap:102 H264/90000\r\n"
         "a=rtcp-fb:102 nack\r\na=fmtp:102 profile-level-id=42e01f\r\na=rtpmap:103 rtx/90000\r\n"
         "a=fmtp:103 apt=102\r\na=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack pli\r\na=rtcp-fb:* ccm fir\r\n"
         "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n",
         "96 97", "recvonly"},
        {"1",
         "m=video 9 UDP/TLS/RTP/SAVPF 98 35 96\r\na=sendonly\r\na=rtpmap:98 VP9/90000\r\n"
         "a=rtpmap:35 AV1/90000\r\na=rtpmap:96 vp8/90000\r\n",
         "96", "recvonly"},
        {"2",
         "m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\na=sendonly\r\na=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\n"
         "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n",
         "63 111", "recvonly"},
        {"3",
         "m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\na=sendonly\r\na=rtpmap:111 OPUS/48000/2\r\n"
         "a=rtpmap:63 RED/48000/2\r\na=fmtp:63 111/111\r\n",
         "63 111", "recvonly"},
        {"4",
         "m=audio 9 UDP/TLS/RTP/SAVPF 63 0 111\r\na=sendonly\r\na=rtpmap:63 red/48000/2\r\na=fmtp:63 0/0\r\n"
         "a=rtpmap:0 PCMU/8000\r\na=rtpmap:111 opus/48000/2\r\n",
         "111", "recvonly"},
        {"5",
         "m=video 9 UDP/TLS/RTP/SAVPF 102 45\r\na=sendonly\r\na=rtpmap:102 H264/90000\r\na=rtpmap:45 AV1/90000\r\n",
         "102 45", "inactive"},
        {"6", "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=inactive\r\na=rtpmap:111 opus/48000/2\r\n", "111", "inactive"},
    };
    QString offer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2 3 4 5 6 7\r\n";
    QString answer = offer;
    for (const OfferedLine &line : lines) {
        const QString section = QString::fromLatin1(line.section);
        const qsizetype firstBreak = section.indexOf("\r\n");
        offer += section.left(firstBreak + 2) + "a=mid:" + line.mid + "\r\n" + section.mid(firstBreak + 2);
        // webrtcbin answers a line it is offered as sent on with recvonly.
        answer += section.left(firstBreak + 2) + "a=mid:" + line.mid + "\r\na=recvonly\r\n";
    }
    offer += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=inactive\r\na=mid:7\r\n";

    const QString played = LiveKitProtocol::playableOffer(offer);
    const QString sent = LiveKitProtocol::answerAsSent(offer, answer);
    for (const OfferedLine &line : lines) {
        SCOPED_TRACE(line.mid);
        EXPECT_EQ(lineOf(played, line.mid).formats, line.playedFormats);
        EXPECT_EQ(lineOf(played, line.mid).direction, "sendonly");
        EXPECT_EQ(lineOf(sent, line.mid).direction, line.answeredDirection);
    }
    // Only the codecs left out go: the rest of the offer is as it came.
    EXPECT_TRUE(played.contains("a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"));
    EXPECT_TRUE(played.contains("a=rtcp-fb:96 nack pli\r\na=rtcp-fb:* ccm fir\r\n"));
    EXPECT_FALSE(played.contains("H264/90000\r\na=rtcp-fb:102") || played.contains("apt=102"));
    EXPECT_TRUE(played.endsWith("a=inactive\r\na=mid:7\r\n"));
    EXPECT_EQ(LiveKitProtocol::playableOffer(played), played);
}

// The server learns what our downlink carries only from the transport-wide
// feedback our RTP session sends, which it sends only for the extension our
// own answer takes.
TEST(LiveKitProtocol, AnswersTakeTheTransportWideFeedbackOffered)
{
    const QString twcc = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
    const QString offer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
                          "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
                          "a=extmap:3 "
        + twcc
        + "\r\na=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=sendonly\r\n"
          "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 goog-remb\r\na=rtcp-fb:96 transport-cc\r\n"
          "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
          "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=extmap:3 "
        + twcc
        + "\r\na=sendonly\r\na=rtpmap:111 opus/48000/2\r\n"
          "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\na=sendonly\r\n"
          "a=rtpmap:111 opus/48000/2\r\na=rtcp-fb:111 transport-cc\r\n";
    const QString answer = "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
                           "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=recvonly\r\n"
                           "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack pli\r\na=rtpmap:97 rtx/90000\r\n"
                           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=recvonly\r\n"
                           "a=rtpmap:111 OPUS/48000/2\r\n"
                           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\na=recvonly\r\n"
                           "a=rtpmap:111 OPUS/48000/2\r\n";
    const QString taken = LiveKitProtocol::answerWithTransportFeedback(offer, answer);
    EXPECT_EQ(taken,
              "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n"
              "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 0.0.0.0\r\na=extmap:3 "
                  + twcc
                  + "\r\na=mid:0\r\na=recvonly\r\na=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 transport-cc\r\n"
                    "a=rtcp-fb:96 nack pli\r\na=rtpmap:97 rtx/90000\r\n"
                    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=extmap:3 "
                  + twcc
                  + "\r\na=mid:1\r\na=recvonly\r\na=rtpmap:111 OPUS/48000/2\r\n"
                    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\na=recvonly\r\n"
                    "a=rtpmap:111 OPUS/48000/2\r\n")
        << "only what was offered, under the offered id; no feedback without the extension";
    EXPECT_EQ(LiveKitProtocol::answerWithTransportFeedback(offer, taken), taken);
}

// webrtcbin answers RED carrying Opus with the RED alone and its format
// parameters garbled; the answer it takes names the offered RED and the Opus
// inside, so that what the RED carries is played. A line answered otherwise
// stays as it is.
TEST(LiveKitProtocol, AnswersTakeTheOpusInsideTheRedOffered)
{
    const QString offer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
                          "m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendonly\r\n"
                          "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n"
                          "a=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\n"
                          "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendonly\r\n"
                          "a=rtpmap:111 opus/48000/2\r\n";
    const QString answer = "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
                           "m=audio 9 UDP/TLS/RTP/SAVPF 63\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=recvonly\r\n"
                           "a=rtpmap:63 RED/48000/2\r\na=fmtp:63 111/111=1\r\n"
                           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=recvonly\r\n"
                           "a=rtpmap:111 OPUS/48000/2\r\n";
    const QString taken = LiveKitProtocol::answerWithOfferedRed(offer, answer);
    EXPECT_EQ(taken,
              "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
              "m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=recvonly\r\n"
              "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n"
              "a=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\n"
              "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=recvonly\r\n"
              "a=rtpmap:111 OPUS/48000/2\r\n");
    EXPECT_EQ(LiveKitProtocol::answerWithOfferedRed(offer, taken), taken);
}

// Our offer as webrtcbin writes it: the microphone's Opus gets RED carrying
// it ahead of it; a video, a line we only receive on and a line that offers
// RED already stay as they are.
TEST(LiveKitProtocol, OffersSendOurSoundAsRedAheadOfOpus)
{
    const QString offer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2 3\r\n"
                          "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendonly\r\n"
                          "a=rtpmap:111 OPUS/48000/2\r\na=rtcp-fb:111 transport-cc\r\na=fmtp:111 useinbandfec=1\r\n"
                          "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendonly\r\n"
                          "a=rtpmap:96 VP8/90000\r\n"
                          "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\na=recvonly\r\n"
                          "a=rtpmap:111 OPUS/48000/2\r\n"
                          "m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\nc=IN IP4 0.0.0.0\r\na=mid:3\r\na=sendonly\r\n"
                          "a=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\na=rtpmap:111 OPUS/48000/2\r\n";
    const QString sent = LiveKitProtocol::offerWithRed(offer);
    EXPECT_EQ(sent,
              "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2 3\r\n"
              "m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendonly\r\n"
              "a=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\n"
              "a=rtpmap:111 OPUS/48000/2\r\na=rtcp-fb:111 transport-cc\r\na=fmtp:111 useinbandfec=1\r\n"
              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendonly\r\n"
              "a=rtpmap:96 VP8/90000\r\n"
              "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\na=recvonly\r\n"
              "a=rtpmap:111 OPUS/48000/2\r\n"
              "m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\nc=IN IP4 0.0.0.0\r\na=mid:3\r\na=sendonly\r\n"
              "a=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\na=rtpmap:111 OPUS/48000/2\r\n");
    EXPECT_EQ(LiveKitProtocol::offerWithRed(sent), sent);

    // A line whose Opus goes under 63 already takes RED under the next free type.
    const QString taken = LiveKitProtocol::offerWithRed("m=audio 9 UDP/TLS/RTP/SAVPF 63\na=sendrecv\n"
                                                        "a=rtpmap:63 opus/48000/2\n");
    EXPECT_EQ(taken,
              "m=audio 9 UDP/TLS/RTP/SAVPF 62 63\na=sendrecv\na=rtpmap:62 red/48000/2\na=fmtp:62 63/63\n"
              "a=rtpmap:63 opus/48000/2\n");
}

// Link-local IPv6 addresses (fe80::/10) reach no server and name this
// computer's hardware: they are never trickled.
TEST(LiveKitProtocol, LinkLocalCandidatesAreKnownByTheirAddress)
{
    const std::pair<const char *, bool> cases[] = {
        {"candidate:1 1 UDP 2015363327 fe80::1c2e:5eff:fe4b:a1 50000 typ host", true},
        {"candidate:1 1 UDP 2015363327 FE80::1 50000 typ host", true},
        {"candidate:1 1 UDP 2015363327 fe80::1%eth0 50000 typ host", true},
        {"candidate:1 1 UDP 2015363327 febf:ffff::1 50000 typ host", true},
        {"candidate:1 1 TCP 1015021823 fe80::2 9 typ host tcptype active", true},
        {"candidate:1 1 UDP 2015363327 fec0::1 50000 typ host", false},
        {"candidate:1 1 UDP 2015363327 2001:db8::1 50000 typ host", false},
        {"candidate:1 1 UDP 2015363327 169.254.10.1 50000 typ host", false},
        {"candidate:1 1 UDP 2015363327 192.0.2.1 50000 typ host", false},
        {"candidate:1 1 UDP 8388607 198.51.100.9 61000 typ relay raddr fe80::1 rport 50000", false},
        {"candidate:1 1 UDP 2015363327 fe80::1 50000", false},
        {"", false},
    };
    for (const auto &[candidate, isLinkLocal] : cases) {
        EXPECT_EQ(LiveKitProtocol::isLinkLocalCandidate(QString::fromUtf8(candidate)), isLinkLocal) << candidate;
    }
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

TEST(LiveKitProtocol, ADescriptionGivesUpItsCandidatesWithTheirMLines)
{
    const QString sdp = "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n"
                        "a=candidate:1 1 udp 2130706431 10.77.0.2 50000 typ host\r\n"
                        "a=candidate:2 1 tcp 1671430143 10.77.0.2 7881 typ host tcptype passive\r\n"
                        "a=end-of-candidates\r\n"
                        "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:1\r\n"
                        "a=candidate:3 1 udp 2130706431 10.77.0.2 50001 typ host\r\n";
    const LiveKitProtocol::DescriptionCandidates parts = LiveKitProtocol::withoutCandidates(sdp);
    EXPECT_EQ(parts.sdp,
              "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
              "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=end-of-candidates\r\n"
              "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:1\r\n");
    const QList<LiveKitProtocol::Candidate> expected {
        {"candidate:1 1 udp 2130706431 10.77.0.2 50000 typ host", 0},
        {"candidate:2 1 tcp 1671430143 10.77.0.2 7881 typ host tcptype passive", 0},
        {"candidate:3 1 udp 2130706431 10.77.0.2 50001 typ host", 1},
    };
    EXPECT_EQ(parts.candidates, expected);
    EXPECT_EQ(LiveKitProtocol::withoutCandidates("v=0\r\n").sdp, "v=0\r\n");
}

TEST(LiveKitProtocol, TcpAndRelayCandidatesAreToldFromTheRest)
{
    struct Case
    {
        const char *candidate;
        bool isTcp;
        bool isRelay;
    };
    const Case cases[] = {
        {"candidate:2 1 tcp 1671430143 10.77.0.2 7881 typ host tcptype passive", true, false},
        {"candidate:2 1 TCP 1015022079 10.0.0.5 9 typ host tcptype active", true, false},
        {"candidate:1 1 udp 2130706431 10.77.0.2 50000 typ host", false, false},
        {"candidate:4 1 UDP 16777215 10.77.0.3 49152 typ relay raddr 0.0.0.0 rport 0", false, true},
        {"candidate:5 1 udp 1694498815 203.0.113.7 41000 typ srflx raddr 10.0.0.5 rport 41000", false, false},
        {"candidate:6 1 udp 2130706431 relay.example 5000 typ host", false, false},
        {"candidate:x", false, false},
        {"", false, false},
    };
    for (const auto &[candidate, isTcp, isRelay] : cases) {
        EXPECT_EQ(LiveKitProtocol::isTcpCandidate(QString::fromUtf8(candidate)), isTcp) << candidate;
        EXPECT_EQ(LiveKitProtocol::isRelayCandidate(QString::fromUtf8(candidate)), isRelay) << candidate;
    }
}

TEST(LiveKitProtocol, SpeakersAreOrderedLoudestFirst)
{
    EXPECT_EQ(LiveKitProtocol::speakersByLevel({{"a", 0.2f}, {"b", 0.9f}, {"c", 0.5f}}), (QStringList {"b", "c", "a"}));
    EXPECT_TRUE(LiveKitProtocol::speakersByLevel({}).isEmpty());
}

namespace {

QByteArray serialized(const livekit::DataPacket &packet)
{
    return QByteArray::fromStdString(packet.SerializeAsString());
}

} // namespace

TEST(LiveKitProtocol, DataPacketsCarryTheMessageWeSentOnTheirOwnChannelsOnly)
{
    const MediaDataMessage chat {"{\"text\":\"hello\"}", "chat", "alice@plendix.example", true};
    const auto read = LiveKitProtocol::receivedData("_reliable", serialized(LiveKitProtocol::dataPacketOf(chat, 7)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->message, chat);
    EXPECT_EQ(read->sequence, 7u);

    const MediaDataMessage reaction {"+1", {}, "bob@plendix.example", false};
    const QByteArray lossy = serialized(LiveKitProtocol::dataPacketOf(reaction, 0));
    EXPECT_EQ(LiveKitProtocol::receivedData("_lossy", lossy)->message, reaction);
    EXPECT_TRUE(LiveKitProtocol::receivedData("_lossy", lossy)->message.topic.isNull());
    EXPECT_FALSE(LiveKitProtocol::receivedData("_custom", lossy));
    EXPECT_FALSE(LiveKitProtocol::receivedData("_reliable", "\xff\xff garbage"));

    livekit::DataPacket fromUser;
    fromUser.set_participant_sid("PA_carol");
    fromUser.mutable_user()->set_participant_identity("carol@plendix.example");
    const auto carol = LiveKitProtocol::receivedData("_reliable", serialized(fromUser));
    ASSERT_TRUE(carol);
    EXPECT_EQ(carol->message.senderIdentity, "carol@plendix.example") << "the user packet names the sender";
    EXPECT_EQ(carol->senderSid, "PA_carol");
    const MediaDataMessage largest {QByteArray(LiveKitProtocol::kLargestDataPacket, 'x'), "chat", "alice", true};
    EXPECT_EQ(LiveKitProtocol::receivedData("_reliable", serialized(LiveKitProtocol::dataPacketOf(largest, 1)))
                  ->message.payload.size(),
              LiveKitProtocol::kLargestDataPacket);
    MediaDataMessage larger = largest;
    larger.payload += 'x';
    EXPECT_FALSE(LiveKitProtocol::receivedData("_reliable", serialized(LiveKitProtocol::dataPacketOf(larger, 1))))
        << "no larger message than we may send";
    livekit::DataPacket speakers;
    speakers.mutable_speaker();
    EXPECT_FALSE(LiveKitProtocol::receivedData("_reliable", serialized(speakers)));
}

TEST(LiveKitProtocol, TheKeepAliveIsBoundedWhateverTheServerAsks)
{
    using std::chrono::seconds;
    const struct
    {
        int interval;
        int timeout;
        seconds pingInterval;
        seconds silence;
    } cases[] = {
        {0, 0, seconds(5), seconds(15)},
        {10, 20, seconds(10), seconds(20)},
        {30, 5, seconds(30), seconds(31)},
        {-4, -1, seconds(5), seconds(15)},
        {3'000'000, 15, seconds(3600), seconds(3601)},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), seconds(3600), seconds(3601)},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(testing::Message() << test.interval << " " << test.timeout);
        livekit::JoinResponse join;
        join.set_ping_interval(test.interval);
        join.set_ping_timeout(test.timeout);
        const LiveKitProtocol::KeepAlive keepAlive = LiveKitProtocol::keepAliveOf(join);
        EXPECT_EQ(keepAlive.pingInterval, test.pingInterval);
        EXPECT_EQ(keepAlive.silence, test.silence);
    }
}

TEST(LiveKitProtocol, AJoinTimeIsARealTimeOrNone)
{
    livekit::ParticipantInfo info;
    EXPECT_EQ(LiveKitProtocol::joinedAt(info), std::nullopt);
    info.set_joined_at(1767225600);
    EXPECT_EQ(LiveKitProtocol::joinedAt(info), QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    info.set_joined_at_ms(1767225600123);
    EXPECT_EQ(LiveKitProtocol::joinedAt(info), QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC));
    for (const qint64 far : {std::numeric_limits<qint64>::max(), qint64(9'223'372'036'854'775)}) {
        for (const bool inMilliseconds : {false, true}) {
            info.set_joined_at_ms(inMilliseconds ? far : 0);
            info.set_joined_at(inMilliseconds ? 0 : far);
            const std::optional<QDateTime> joined = LiveKitProtocol::joinedAt(info);
            EXPECT_TRUE(!joined || joined->isValid()) << far << (inMilliseconds ? " ms" : " s");
        }
    }
    info.set_joined_at_ms(0);
    info.set_joined_at(std::numeric_limits<qint64>::max());
    EXPECT_EQ(LiveKitProtocol::joinedAt(info), std::nullopt);
}

// A level that is no number must not leave the sort without an order: with
// more speakers than the sort orders by insertion, such a comparison may read
// outside the list.
TEST(LiveKitProtocol, ASpeakerWithoutALevelComesLast)
{
    QHash<QString, float> levels;
    for (int i = 0; i < 40; ++i) {
        levels.insert(QString::number(i), i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(i) / 40);
    }
    const QStringList speakers = LiveKitProtocol::speakersByLevel(levels);
    ASSERT_EQ(speakers.size(), 40);
    EXPECT_EQ(speakers.first(), "38");
    for (qsizetype i = 1; i < speakers.size(); ++i) {
        const float before = levels.value(speakers[i - 1]);
        const float level = levels.value(speakers[i]);
        EXPECT_TRUE(std::isnan(level) || before >= level)
            << speakers[i - 1].toStdString() << " " << speakers[i].toStdString();
    }
    EXPECT_TRUE(std::isnan(levels.value(speakers.last())));
}

// Where the server takes the retransmission format, webrtcbin's element
// sends what it missed; where it does not, we send it again as it was.
TEST(LiveKitProtocol, AnAnswerTakesTheRetransmissionFormatOnlyWhereItMapsOne)
{
    const QString video = QStringLiteral("v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96%1\r\na=rtpmap:96 VP8/90000\r\n"
                                         "a=rtcp-fb:96 nack\r\n%2");
    EXPECT_FALSE(LiveKitProtocol::takesRetransmissionFormat(video.arg("", "")));
    EXPECT_TRUE(
        LiveKitProtocol::takesRetransmissionFormat(video.arg(" 97", "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n")));
    EXPECT_FALSE(LiveKitProtocol::takesRetransmissionFormat(video.arg("", "a=fmtp:96 x-note=rtx/90000\r\n")))
        << "only a payload type's map counts";
}

// An answer tells of a track's layers only in that track's own m-line; one
// without the m-line answers an offer made before the track came.
TEST(LiveKitProtocol, AnAnswerTakesLayersOnlyWhereItsSectionSaysSo)
{
    const QString answer
        = QStringLiteral("v=0\r\n"
                         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\n"
                         "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:layers0\r\na=simulcast:recv q;h;f\r\n"
                         "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:layers1\r\n");
    EXPECT_EQ(LiveKitProtocol::takesSimulcast(answer, "layers0"), true);
    EXPECT_EQ(LiveKitProtocol::takesSimulcast(answer, "layers1"), false) << "refused";
    EXPECT_EQ(LiveKitProtocol::takesSimulcast(answer, "audio0"), false);
    EXPECT_EQ(LiveKitProtocol::takesSimulcast(answer, "layers2"), std::nullopt) << "not in this answer";
}
