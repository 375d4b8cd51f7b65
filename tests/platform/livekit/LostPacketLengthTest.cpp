#include "platform/livekit/LostPacketLength.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr qint64 kMillisecond = 1'000'000;

struct PacketCase
{
    const char *what;
    std::vector<std::uint8_t> bytes;
    std::optional<qint64> length;
};

} // namespace

// The length a packet's first bytes give, for each kind of Opus frame and
// each way of packing frames, and none for what cannot be an Opus packet.
TEST(LostPacketLengthTest, APacketsLengthIsReadFromItsTableOfContents)
{
    const PacketCase cases[] = {
        {"a 20 ms voice frame", {0x08, 0xaa}, 20 * kMillisecond},
        {"a 60 ms voice frame", {0x18, 0xaa}, 60 * kMillisecond},
        {"a 20 ms hybrid frame", {0x68, 0xaa}, 20 * kMillisecond},
        {"a 2.5 ms music frame", {0x80, 0xaa}, 2'500'000},
        {"two 20 ms music frames of one size", {0xf9, 0xaa}, 40 * kMillisecond},
        {"two 10 ms frames of two sizes", {0xf2, 0x01, 0xaa}, 20 * kMillisecond},
        {"three 20 ms frames, counted", {0xfb, 0x03, 0xaa}, 60 * kMillisecond},
        {"six 60 ms frames: more than a packet holds", {0x1b, 0x06}, std::nullopt},
        {"a count of no frames", {0xfb, 0x00}, std::nullopt},
        {"a counted packet cut before its count", {0xfb}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const PacketCase &c : cases) {
        EXPECT_EQ(LostPacketLength::ofPacket(c.bytes.data(), c.bytes.size()), c.length) << c.what;
    }
}

// Whatever length the jitter buffer estimated for a loss, from nothing to
// a bit more than a packet, the decoder conceals whole packets of the length
// the stream sends, at least one.
TEST(LostPacketLengthTest, ALossIsConcealedInWholePacketsOfTheStream)
{
    LostPacketLength twentyMilliseconds;
    const std::vector<std::uint8_t> sixtyMilliseconds {0x18, 0xaa};
    LostPacketLength sixty;
    sixty.notePacket(sixtyMilliseconds.data(), sixtyMilliseconds.size());
    const std::vector<std::uint8_t> notOpus;
    sixty.notePacket(notOpus.data(), notOpus.size());

    struct Case
    {
        const LostPacketLength *stream;
        std::optional<qint64> estimate;
        qint64 concealed;
    };
    const Case cases[] = {
        {&twentyMilliseconds, 0, 20 * kMillisecond},
        {&twentyMilliseconds, 700'000, 20 * kMillisecond},
        {&twentyMilliseconds, 28 * kMillisecond, 20 * kMillisecond},
        {&twentyMilliseconds, 35 * kMillisecond, 40 * kMillisecond},
        {&twentyMilliseconds, 97 * kMillisecond, 100 * kMillisecond},
        {&twentyMilliseconds, std::nullopt, 20 * kMillisecond},
        {&sixty, 20 * kMillisecond, 60 * kMillisecond},
        {&sixty, 100 * kMillisecond, 120 * kMillisecond},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.stream->wholePackets(c.estimate), c.concealed)
            << (c.estimate ? *c.estimate : -1) << " ns estimated";
    }
}
