/*
 * Feeds synthetic periodic sounds through the concealment in packet-sized chunks and checks what
 * is heard when packets are lost. A stream supplies both the samples and their timestamps, and its
 * position moves on with each chunk, real or lost, so a gap keeps its place in the waveform. The
 * concealment rewrites the buffer it is handed, and the tests compare that buffer with the
 * stream's level, its neighbouring samples or an untouched copy.
 */
#include "platform/livekit/SoundConcealment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

constexpr int kChunkSamples = 960; // 20 ms, one Opus packet
// In nanoseconds, as the timestamps are.
constexpr qint64 kChunkTime = 20'000'000;

// A received stream: a periodic sound, cut into packets' worth of samples.
struct Stream
{
    // Gives the sample value at an index, so any stretch of the sound can be produced again
    // exactly.
    std::function<double(int)> wave;
    int next = 0; // the next sample's index

    // Advances the stream even when scaled to silence, so the chunk after a loss continues where
    // the sound would have been.
    QByteArray chunk(double scale = 1.0)
    {
        QByteArray pcm(kChunkSamples * 2, Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(pcm.data());
        for (int i = 0; i < kChunkSamples; ++i) {
            samples[i] = qint16(std::lround(wave(next + i) * scale));
        }
        next += kChunkSamples;
        return pcm;
    }
    // Multiplies in 64 bits before dividing, which keeps the result exact: after five chunks, 4800
    // * 20'000'000 / 960 is 100'000'000.
    qint64 time() const { return qint64(next) * kChunkTime / kChunkSamples; }
};

double tone(int i)
{
    return 4000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0);
}

// A voiced sound at 120 Hz with its harmonics, as a voice's vowel.
double vowel(int i)
{
    double value = 0.0;
    for (int harmonic = 1; harmonic <= 6; ++harmonic) {
        value += 2000.0 / harmonic * std::sin(2.0 * std::numbers::pi * 120.0 * harmonic * i / 48000.0);
    }
    return value;
}

const qint16 *samplesOf(const QByteArray &pcm)
{
    return reinterpret_cast<const qint16 *>(pcm.constData());
}

// Root mean square over exactly one chunk, so the buffer must hold at least 960 samples.
double levelOf(const QByteArray &pcm)
{
    double energy = 0.0;
    for (int i = 0; i < kChunkSamples; ++i) {
        energy += double(samplesOf(pcm)[i]) * samplesOf(pcm)[i];
    }
    return std::sqrt(energy / kChunkSamples);
}

// Plays a stream's first chunks, real, through the concealment.
void playReal(SoundConcealment &concealment, Stream &stream, int chunks)
{
    for (int i = 0; i < chunks; ++i) {
        // Read before chunk() moves the position on; afterwards it would be the chunk's end.
        const qint64 start = stream.time();
        QByteArray pcm = stream.chunk();
        concealment.take(start, pcm);
    }
}

// What the decoder hands over for a lost packet: here, its own concealment
// fading to a twentieth, as Opus's does for a periodic sound.
QByteArray lostPacket(SoundConcealment &concealment, Stream &stream, double decoderScale = 0.05)
{
    const qint64 start = stream.time();
    // The gap is announced before the decoder's substitute is taken, with the same start time,
    // which is how the two are matched.
    concealment.noteGap(start, kChunkTime);
    QByteArray pcm = stream.chunk(decoderScale);
    concealment.take(start, pcm);
    return pcm;
}

struct SoundCase
{
    const char *name;
    double (*wave)(int);
};

class ConcealedSound : public testing::TestWithParam<SoundCase>
{
};

TEST_P(ConcealedSound, ALostPacketIsHeardAtTheStreamsLevelWithoutAStep)
{
    SoundConcealment concealment;
    Stream stream {GetParam().wave};
    playReal(concealment, stream, 5);
    Stream reference {GetParam().wave};
    // Steps back one chunk, from 4800 to 3840, to measure the last real chunk without moving the
    // stream under test.
    reference.next = stream.next - kChunkSamples;
    const double streamLevel = levelOf(reference.chunk());
    const qint16 lastReal = qint16(std::lround(GetParam().wave(stream.next - 1)));

    const QByteArray concealed = lostPacket(concealment, stream);

    // The decoder's substitute is at a twentieth of the level, so passing it through unchanged
    // would fail here.
    EXPECT_GT(levelOf(concealed), 0.8 * streamLevel);
    // The largest step between neighbouring samples of the real sound is
    // well under a tenth of its peak; concealment starts within that.
    EXPECT_LT(std::abs(samplesOf(concealed)[0] - lastReal), 800);

    const qint64 back = stream.time();
    QByteArray real = stream.chunk();
    // Kept because take() may alter the start of the returning sound in place.
    const QByteArray original = real;
    concealment.take(back, real);
    EXPECT_LT(std::abs(samplesOf(real)[0] - samplesOf(concealed)[kChunkSamples - 1]), 800)
        << "the real sound came back with a click";
    // The offset is in bytes: 960 of the chunk's 1920, so the crossfade has to end within the
    // first 480 samples, or 10 ms.
    EXPECT_EQ(QByteArray(real).mid(kChunkSamples), original.mid(kChunkSamples))
        << "past the crossfade the real sound plays as it came";
}

INSTANTIATE_TEST_SUITE_P(Sounds, ConcealedSound, testing::Values(SoundCase {"tone", tone}, SoundCase {"vowel", vowel}),
                         [](const testing::TestParamInfo<SoundCase> &info) { return std::string(info.param.name); });

TEST(SoundConcealment, TheDecodersRepairIsKeptWhereItSoundsLikeTheStream)
{
    SoundConcealment concealment;
    Stream stream {tone};
    playReal(concealment, stream, 5);
    // A copy has its own position, so it yields the very samples lostPacket() is about to hand
    // over.
    Stream decoder = stream;
    const QByteArray repaired = decoder.chunk();

    EXPECT_EQ(lostPacket(concealment, stream, 1.0), repaired);
}

TEST(SoundConcealment, AnOutageFadesToSilenceAfterAWhile)
{
    SoundConcealment concealment;
    Stream stream {vowel};
    playReal(concealment, stream, 5);
    QList<double> levels;
    for (int i = 0; i < 10; ++i) {
        // With the decoder's output scaled to zero, whatever level is measured comes from the
        // concealment alone.
        levels << levelOf(lostPacket(concealment, stream, 0.0));
    }
    EXPECT_GT(levels[0], 500.0);
    EXPECT_GT(levels[1], 500.0);
    EXPECT_LT(levels[4], levels[1]);
    // Chunk 7 begins 140 ms into the outage, and from there the output must be exactly zero.
    for (int i = 7; i < 10; ++i) {
        EXPECT_EQ(levels[i], 0.0) << "chunk " << i << " of the outage";
    }
}

TEST(SoundConcealment, SilenceAndAStreamJustStartedAreLeftToTheDecoder)
{
    // With no real chunk, or just one of 20 ms, the decoder's faded output must come through
    // unchanged.
    for (const int realChunks : {0, 1}) {
        SoundConcealment concealment;
        Stream stream {tone};
        playReal(concealment, stream, realChunks);
        Stream decoder = stream;
        EXPECT_EQ(lostPacket(concealment, stream, 0.05), decoder.chunk(0.05)) << realChunks << " chunks before";
    }
    SoundConcealment concealment;
    // Peaks at about 40 where the plain tone reaches 4000, so it counts as silence even after five
    // real chunks.
    Stream quiet {[](int i) { return 0.01 * tone(i); }};
    playReal(concealment, quiet, 5);
    Stream decoder = quiet;
    EXPECT_EQ(lostPacket(concealment, quiet, 0.5), decoder.chunk(0.5));
}

} // namespace
