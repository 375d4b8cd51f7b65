// The video packets kept for sending again when the server asks for them.
#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include "platform/livekit/SentPacketHistory.h"

#include "platform/localmedia/GstRefTraits.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

GstRef<GstBuffer> rtpPacket(quint32 ssrc, quint16 sequence)
{
    gst_init(nullptr, nullptr);
    auto packet = GstRef<GstBuffer>::adopt(gst_rtp_buffer_new_allocate(100, 0, 0));
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    EXPECT_TRUE(gst_rtp_buffer_map(packet.get(), GST_MAP_WRITE, &rtp));
    gst_rtp_buffer_set_ssrc(&rtp, ssrc);
    gst_rtp_buffer_set_seq(&rtp, sequence);
    gst_rtp_buffer_unmap(&rtp);
    return packet;
}

const SentPacketHistory::Clock::time_point kStart = SentPacketHistory::Clock::now();

} // namespace

// Three layers of one camera, each with its own numbers, one about to wrap.
TEST(SentPacketHistoryTest, APacketKeptIsGivenForItsOwnStreamAndNumber)
{
    SentPacketHistory history;
    QList<GstRef<GstBuffer>> sent;
    for (const auto &[ssrc, first] : {std::pair {11U, 100}, std::pair {22U, 65530}, std::pair {33U, 1000}}) {
        for (int i = 0; i < 10; ++i) {
            sent.append(rtpPacket(ssrc, quint16(first + i)));
            history.keep(sent.last().get(), kStart);
        }
    }
    EXPECT_EQ(history.toResend(22, 3, kStart).get(), sent[19].get()) << "past the wrap";
    EXPECT_EQ(history.toResend(33, 1004, kStart).get(), sent[24].get());

    struct Unknown
    {
        const char *what;
        quint32 ssrc;
        quint16 sequence;
    };
    for (const Unknown &unknown : {Unknown {"another stream", 44, 100}, Unknown {"a number not sent", 11, 99},
                                   Unknown {"a number of another stream", 11, 1000}}) {
        EXPECT_FALSE(history.toResend(unknown.ssrc, unknown.sequence, kStart)) << unknown.what;
    }

    history.forget(22);
    EXPECT_FALSE(history.toResend(22, 4, kStart)) << "a stream sent no more";
    EXPECT_TRUE(history.toResend(33, 1005, kStart));
}

TEST(SentPacketHistoryTest, OnlyTheLastPacketsAreKept)
{
    SentPacketHistory history;
    for (int sequence = 0; sequence < 3 * SentPacketHistory::kKeptPerStream; ++sequence) {
        history.keep(rtpPacket(5, quint16(sequence)).get(), kStart);
    }
    EXPECT_FALSE(history.toResend(5, quint16(2 * SentPacketHistory::kKeptPerStream - 1), kStart));
    EXPECT_TRUE(history.toResend(5, quint16(2 * SentPacketHistory::kKeptPerStream), kStart));
    EXPECT_TRUE(history.toResend(5, quint16(3 * SentPacketHistory::kKeptPerStream - 1), kStart));
}

// A server asks again until it has the packet; requests that cross the
// packet on its way are not answered twice, and the packet passing the
// history again on its way out does not count as a new one.
TEST(SentPacketHistoryTest, APacketIsSentAgainAtMostOnceInAWhile)
{
    SentPacketHistory history;
    const GstRef<GstBuffer> packet = rtpPacket(9, 100);
    history.keep(packet.get(), kStart);
    history.keep(rtpPacket(9, 101).get(), kStart); // so that there is room to send one twice
    ASSERT_TRUE(history.toResend(9, 100, kStart));
    history.keep(packet.get(), kStart);
    EXPECT_FALSE(history.toResend(9, 100, kStart + SentPacketHistory::kResendSpacing / 2));
    EXPECT_TRUE(history.toResend(9, 100, kStart + SentPacketHistory::kResendSpacing));
}

// On a path so full that everything is lost the server asks for every
// packet again each time it reports; what goes out again is held to what
// went out for the first time over the last second.
TEST(SentPacketHistoryTest, NoMoreIsSentAgainThanWasSentOverTheLastSecond)
{
    SentPacketHistory history;
    for (int sequence = 0; sequence < 20; ++sequence) {
        history.keep(rtpPacket(7, quint16(sequence)).get(), kStart);
    }
    const auto resentWhenAllAskedFor = [&history](SentPacketHistory::Clock::time_point at) {
        int resent = 0;
        for (int sequence = 0; sequence < 20; ++sequence) {
            resent += history.toResend(7, quint16(sequence), at) ? 1 : 0;
        }
        return resent;
    };
    int resentInTheFirstSecond = 0;
    for (auto asked = 0ms; asked < 1s; asked += 100ms) {
        resentInTheFirstSecond += resentWhenAllAskedFor(kStart + asked);
    }
    EXPECT_EQ(resentInTheFirstSecond, 20);

    for (int sequence = 20; sequence < 25; ++sequence) {
        history.keep(rtpPacket(7, quint16(sequence)).get(), kStart + 1s);
    }
    EXPECT_EQ(resentWhenAllAskedFor(kStart + 1s), 5) << "a second later only the newly sent weigh";
}
