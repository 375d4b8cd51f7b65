#include "platform/localmedia/PlayoutPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

namespace {

constexpr quint64 kMillisecond = 1'000'000;
constexpr quint64 kPacket = 20 * kMillisecond;

// One received stream as the playout sees it: chunks of sound, each handed
// over at some moment of the playout's clock with the time its stream wants
// it played.
class Stream
{
public:
    // A chunk that arrives `early` before it is due (late when negative).
    PlayoutPlacement::Chunk arrive(qint64 early, quint64 duration = kPacket)
    {
        return placement.place(now, duration, early);
    }

    PlayoutPlacement placement;
    quint64 now = 1000 * kMillisecond;
};

// A talker's steady sound, as the decoder hands it over: each 20-ms chunk
// 75 ms before it is due, except while the thread that decodes it is held
// up (a busy computer): what it decodes meanwhile comes at once when the
// wait is over. Returns the silence the placement left between chunks and
// the sound it dropped, in chunks' worth of time.
struct Heard
{
    quint64 silence = 0;
    quint64 dropped = 0;
    int breaks = 0; // places where the sound did not go on whole
};

struct Wait
{
    quint64 from = 0; // after the stream's start
    quint64 length = 0;
};

Heard steadySoundWithWaits(PlayoutPlacement &placement, quint64 length, const std::vector<Wait> &waits)
{
    constexpr quint64 kStart = 1000 * kMillisecond;
    constexpr quint64 kEarly = 75 * kMillisecond;
    Heard heard;
    std::optional<quint64> end;
    for (quint64 at = 0; at < length; at += kPacket) {
        const quint64 due = kStart + at + kEarly;
        quint64 arrival = kStart + at;
        for (const Wait &wait : waits) {
            if (at >= wait.from && at < wait.from + wait.length) {
                arrival = kStart + wait.from + wait.length;
            }
        }
        const PlayoutPlacement::Chunk placed = placement.place(arrival, kPacket, qint64(due) - qint64(arrival));
        if (!placed.isPlayed) {
            heard.dropped += kPacket;
            continue;
        }
        heard.dropped += placed.skip;
        if (end && (placed.start != *end || placed.skip > 0)) {
            ++heard.breaks;
            heard.silence += placed.start > *end ? placed.start - *end : 0;
        }
        end = placed.start + kPacket - placed.skip;
    }
    return heard;
}

} // namespace

// Chunks that come with the jitter of a network play back to back: no gap,
// no cut, no jump after the first.
TEST(PlayoutPlacementTest, ChunksOnTimePlayBackToBackWhateverTheirJitter)
{
    Stream stream;
    std::mt19937 random(7);
    std::uniform_int_distribution<qint64> jitter(-15, 15);
    quint64 expectedStart = 0;
    for (int chunk = 0; chunk < 200; ++chunk) {
        const qint64 arrival = jitter(random);
        stream.now += kPacket;
        const quint64 arrivedAt = stream.now + quint64(arrival * qint64(kMillisecond));
        const PlayoutPlacement::Chunk placed
            = stream.placement.place(arrivedAt, kPacket, (80 - arrival) * qint64(kMillisecond));
        ASSERT_TRUE(placed.isPlayed) << chunk;
        EXPECT_EQ(placed.skip, 0u) << chunk;
        if (chunk > 0) {
            EXPECT_FALSE(placed.isDiscontinuous) << chunk;
            EXPECT_EQ(placed.start, expectedStart) << chunk;
        }
        expectedStart = placed.start + kPacket;
    }
}

// Sound missing from the stream (a lost packet nothing rebuilt) is heard as
// the silence it is, and the sound after it keeps its own time.
TEST(PlayoutPlacementTest, MissingSoundLeavesItsSilenceAndWhatFollowsKeepsItsTime)
{
    Stream stream;
    quint64 end = 0;
    for (int chunk = 0; chunk < 10; ++chunk) {
        stream.now += kPacket;
        if (chunk == 5 || chunk == 6 || chunk == 7) {
            continue; // lost
        }
        const PlayoutPlacement::Chunk placed = stream.arrive(80 * qint64(kMillisecond));
        ASSERT_TRUE(placed.isPlayed);
        if (chunk == 8) {
            EXPECT_TRUE(placed.isDiscontinuous);
            EXPECT_EQ(placed.start, end + 3 * kPacket);
        }
        end = placed.start + kPacket;
    }
}

// After an outage the decoder hands over its concealment of the whole outage
// at once, long after most of it was due. Only what is still to come plays,
// and the sound after it follows at the latency the call had before: the
// playout never runs ahead of the call, and drops none of the real sound.
TEST(PlayoutPlacementTest, TheConcealmentOfAnOutageIsCutToWhatIsStillToCome)
{
    Stream stream;
    quint64 latency = 0;
    for (int chunk = 0; chunk < 10; ++chunk) {
        stream.now += kPacket;
        const PlayoutPlacement::Chunk placed = stream.arrive(80 * qint64(kMillisecond));
        ASSERT_TRUE(placed.isPlayed);
        latency = placed.start - stream.now;
    }
    const quint64 outage = 3000 * kMillisecond;
    stream.now += outage;
    const PlayoutPlacement::Chunk concealed = stream.arrive(-qint64(outage) + 60 * qint64(kMillisecond), outage);
    const quint64 heard = concealed.isPlayed ? outage - concealed.skip : 0;
    EXPECT_LE(heard, 2 * kPacket) << "more of the outage's concealment than is still due";
    for (int chunk = 0; chunk < 20; ++chunk) {
        stream.now += kPacket;
        const PlayoutPlacement::Chunk after = stream.arrive(80 * qint64(kMillisecond));
        ASSERT_TRUE(after.isPlayed) << chunk;
        EXPECT_EQ(after.skip, 0u) << chunk;
        EXPECT_EQ(after.start - stream.now, latency) << "the playout ran ahead at " << chunk;
    }
}

// Sound handed over long after its time in the middle of a stream is not
// played late: a chunk entirely past goes, one partly past is cut.
TEST(PlayoutPlacementTest, SoundWhoseTimeHasPassedIsNotPlayedLate)
{
    Stream stream;
    for (int chunk = 0; chunk < 5; ++chunk) {
        stream.now += kPacket;
        ASSERT_TRUE(stream.arrive(80 * qint64(kMillisecond)).isPlayed);
    }
    EXPECT_FALSE(stream.arrive(-200 * qint64(kMillisecond)).isPlayed);
    const PlayoutPlacement::Chunk partly = stream.arrive(-200 * qint64(kMillisecond), 400 * kMillisecond);
    ASSERT_TRUE(partly.isPlayed);
    EXPECT_GT(partly.skip, 200 * kMillisecond);
    EXPECT_EQ(partly.start, stream.placement.playsUntil() - (400 * kMillisecond - partly.skip));
}

// The stream's clock and the playout's drift apart by a tenth of a second
// over the chunks: the drift is absorbed without a gap or a cut.
TEST(PlayoutPlacementTest, DriftBetweenTheClocksIsAbsorbedWithoutASound)
{
    Stream stream;
    quint64 expectedStart = 0;
    for (int chunk = 0; chunk < 200; ++chunk) {
        stream.now += kPacket;
        const PlayoutPlacement::Chunk placed = stream.arrive(80 * qint64(kMillisecond) + chunk * 500'000);
        ASSERT_TRUE(placed.isPlayed);
        EXPECT_EQ(placed.skip, 0u) << chunk;
        if (chunk > 0) {
            EXPECT_EQ(placed.start, expectedStart) << chunk;
        }
        expectedStart = placed.start + kPacket;
    }
}

// A talker who falls silent sends nothing; when they speak again the stream
// goes on just ahead of now, whole, whether on time or late; and keeps going
// at that delay.
TEST(PlayoutPlacementTest, AStreamThatResumesPlaysJustAheadOfNow)
{
    struct Case
    {
        const char *what;
        qint64 early;
    };
    const Case cases[]
        = {{"on time", 80}, {"a little late, as on a busy computer", 50}, {"late, after the path's delay grew", -60}};
    for (const Case &c : cases) {
        Stream stream;
        stream.arrive(80 * qint64(kMillisecond));
        stream.now += 2000 * kMillisecond;
        const PlayoutPlacement::Chunk resumed = stream.arrive(c.early * qint64(kMillisecond));
        ASSERT_TRUE(resumed.isPlayed) << c.what;
        EXPECT_TRUE(resumed.isDiscontinuous) << c.what;
        EXPECT_EQ(resumed.skip, 0u) << c.what;
        EXPECT_EQ(resumed.start, stream.now + PlayoutPlacement::kLead) << c.what;
        stream.now += kPacket;
        const PlayoutPlacement::Chunk next = stream.arrive(c.early * qint64(kMillisecond));
        EXPECT_TRUE(next.isPlayed && next.skip == 0 && !next.isDiscontinuous) << c.what;
    }
}

// A talker who falls silent sends a packet now and then, which comes long
// after its time; the speech that follows at once, on time, plays right
// after it rather than as late as that packet was.
TEST(PlayoutPlacementTest, SpeechRightAfterALatePacketOfSilencePlaysOnTime)
{
    Stream stream;
    stream.arrive(80 * qint64(kMillisecond));
    stream.now += 2000 * kMillisecond;
    const PlayoutPlacement::Chunk silence = stream.arrive(-180 * qint64(kMillisecond));
    ASSERT_TRUE(silence.isPlayed);
    EXPECT_EQ(silence.start, stream.now + PlayoutPlacement::kLead);
    for (int chunk = 0; chunk < 10; ++chunk) {
        stream.now += kPacket;
        const PlayoutPlacement::Chunk speech = stream.arrive(72 * qint64(kMillisecond));
        ASSERT_TRUE(speech.isPlayed) << chunk;
        EXPECT_EQ(speech.skip, 0u) << chunk;
        EXPECT_EQ(speech.start, silence.start + quint64(chunk + 1) * kPacket) << chunk;
    }
}

// A stream that keeps no time plays back to back, and loses chunks rather
// than run ever further ahead of the playout.
TEST(PlayoutPlacementTest, AStreamWithoutTimesPlaysBackToBackWithinBounds)
{
    PlayoutPlacement placement;
    const quint64 now = 1000 * kMillisecond;
    quint64 played = 0;
    for (int chunk = 0; chunk < 40; ++chunk) {
        const PlayoutPlacement::Chunk placed = placement.place(now, kPacket, std::nullopt);
        if (placed.isPlayed) {
            EXPECT_EQ(placed.start, now + PlayoutPlacement::kLead + played * kPacket);
            ++played;
        }
    }
    EXPECT_EQ(played, (PlayoutPlacement::kMostAhead - PlayoutPlacement::kLead) / kPacket + 1);
}

// On a busy computer the thread that decodes a stream is held up now and
// then, and hands over what it decoded meanwhile at once. The first wait is
// heard as a silence no longer than the wait. The sound it held back plays
// after it, so that a later wait as long goes unheard; of a wait longer than
// the playout may run ahead, what does not fit is dropped, and the sound
// after goes on where the stream plays rather than leaving the dropped
// sound's silence in its place as well.
TEST(PlayoutPlacementTest, ADecoderHeldUpIsHeardOnceAndTheSoundItHeldBackPlaysAfter)
{
    struct Case
    {
        quint64 wait;
        std::vector<Wait> waits;
    };
    const quint64 longest = PlayoutPlacement::kMostAhead + 100 * kMillisecond;
    const Case cases[] = {
        {100 * kMillisecond, {{2000 * kMillisecond, 100 * kMillisecond}, {9000 * kMillisecond, 100 * kMillisecond}}},
        {250 * kMillisecond, {{2000 * kMillisecond, 250 * kMillisecond}, {9000 * kMillisecond, 250 * kMillisecond}}},
        {longest, {{2000 * kMillisecond, longest}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.waits.size() << " waits of " << c.wait / kMillisecond << " ms");
        PlayoutPlacement placement;
        const Heard heard = steadySoundWithWaits(placement, 20'000 * kMillisecond, c.waits);
        EXPECT_EQ(heard.breaks, 1);
        EXPECT_LE(heard.silence, c.wait);
        EXPECT_LE(heard.dropped, c.wait + PlayoutPlacement::kLead - PlayoutPlacement::kMostAhead + kPacket);
    }
}

// While a decoder is held up the mix carries the stream on with a stand-in,
// a little at a time just ahead of what it mixes. The sound held back then
// plays on right after the stand-in, whole and back to back, and so does the
// sound after it: no silence, no cut, nothing dropped.
TEST(PlayoutPlacementTest, SoundHeldBackPlaysOnRightAfterItsStandIn)
{
    constexpr quint64 kMixLatency = 15 * kMillisecond;
    constexpr quint64 kStandIn = 10 * kMillisecond;
    Stream stream;
    quint64 end = 0;
    const auto arriveOnTime = [&stream, &end] {
        const PlayoutPlacement::Chunk placed = stream.arrive(80 * qint64(kMillisecond));
        ASSERT_TRUE(placed.isPlayed);
        end = placed.start + kPacket;
    };
    for (int chunk = 0; chunk < 10; ++chunk) {
        stream.now += kPacket;
        arriveOnTime();
    }
    const quint64 heldFrom = stream.now;
    const quint64 held = 120 * kMillisecond;
    for (; stream.now < heldFrom + held; stream.now += kStandIn) {
        const quint64 mixed = stream.now - kMixLatency;
        while (stream.placement.playsUntil() < mixed + 2 * kStandIn) {
            ASSERT_EQ(stream.placement.continueFor(kStandIn), end);
            end += kStandIn;
        }
    }
    for (quint64 late = kPacket; late <= held; late += kPacket) {
        const PlayoutPlacement::Chunk placed = stream.arrive(80 * qint64(kMillisecond) - qint64(held - late));
        ASSERT_TRUE(placed.isPlayed);
        EXPECT_EQ(placed.skip, 0U);
        EXPECT_FALSE(placed.isDiscontinuous);
        EXPECT_EQ(placed.start, end);
        end = placed.start + kPacket;
    }
    for (int chunk = 0; chunk < 5; ++chunk) {
        stream.now += kPacket;
        const PlayoutPlacement::Chunk placed = stream.arrive(80 * qint64(kMillisecond));
        ASSERT_TRUE(placed.isPlayed);
        EXPECT_EQ(placed.start, end) << "the sound after goes on back to back";
        end = placed.start + kPacket;
    }
}
