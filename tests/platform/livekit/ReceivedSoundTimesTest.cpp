#include "platform/livekit/ReceivedSoundTimes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr quint64 kMillisecond = 1'000'000;
constexpr std::uint32_t kPacket = 960; // 20 ms at 48 kHz

// A packet as the jitter buffer hands it on: its RTP timestamp, the time the
// jitter buffer gave it, and the time it should be played at.
struct Step
{
    std::uint32_t rtpTimestamp;
    quint64 given;
    quint64 played;
};

struct Case
{
    const char *what;
    std::vector<Step> steps;
};

} // namespace

// The times the playout gets follow the sender's timestamps across the
// jitter buffer's own jumps, and the jitter buffer's times wherever the
// sender's timestamps move as they do.
TEST(ReceivedSoundTimesTest, TimesFollowTheSendersTimestampsAcrossTheJitterBuffersJumps)
{
    constexpr std::uint32_t kStart = 4'294'966'000; // the timestamps wrap on the way
    const Case cases[] = {
        {"packets as steady as the sender's timestamps keep their times",
         {{kStart, 1000, 1000}, {kStart + kPacket, 1020, 1020}, {kStart + 2 * kPacket, 1040, 1040}}},
        {"jitter within a packet is left as it is",
         {{kStart, 1000, 1000}, {kStart + kPacket, 1035, 1035}, {kStart + 2 * kPacket, 1040, 1040}}},
        {"a jump the timestamps do not make is taken back",
         {{kStart, 1000, 1000},
          {kStart + kPacket, 1020, 1020},
          {kStart + 2 * kPacket, 1190, 1040},
          {kStart + 3 * kPacket, 1210, 1060}}},
        {"a pause of the sender keeps its place",
         {{kStart, 1000, 1000}, {kStart + kPacket, 1020, 1020}, {kStart + 51 * kPacket, 2020, 2020}}},
        {"a jump during a pause of the sender is taken back down to the pause",
         {{kStart, 1000, 1000}, {kStart + kPacket, 1020, 1020}, {kStart + 51 * kPacket, 2320, 2020}}},
        {"a jump is given up as the jitter buffer's times fall back",
         {{kStart, 1000, 1000},
          {kStart + kPacket, 1190, 1020},
          {kStart + 2 * kPacket, 1150, 1040},
          {kStart + 3 * kPacket, 1060, 1060},
          {kStart + 4 * kPacket, 1075, 1075}}},
        {"a packet sent again, older than the last, keeps the time taken back",
         {{kStart, 1000, 1000}, {kStart + kPacket, 1190, 1020}, {kStart, 1195, 1025}}},
    };
    for (const Case &c : cases) {
        ReceivedSoundTimes times(48'000);
        for (const Step &step : c.steps) {
            EXPECT_EQ(times.packet(step.rtpTimestamp, step.given * kMillisecond), step.played * kMillisecond)
                << c.what << ", given " << step.given << " ms";
        }
    }
}

// A loss the jitter buffer tells of is moved as the packets around it are,
// so that its concealment takes their place.
TEST(ReceivedSoundTimesTest, ALossIsMovedWithThePacketsAroundIt)
{
    ReceivedSoundTimes times(48'000);
    EXPECT_EQ(times.loss(500 * kMillisecond), 500 * kMillisecond);
    times.packet(0, 1000 * kMillisecond);
    times.packet(kPacket, 1170 * kMillisecond);
    EXPECT_EQ(times.loss(1190 * kMillisecond), 1040 * kMillisecond);
}
