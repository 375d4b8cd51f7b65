#include "platform/localmedia/SpeakerMixer.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSampleRate = 48'000;
constexpr int kChunkSamples = kSampleRate / 50; // 20 ms
constexpr auto kChunk = 20ms;
// How long before it is due the decoder hands each chunk over.
constexpr auto kEarly = 60ms;
// Below this root mean square (full scale 32768) a 5-ms window is silence.
constexpr double kSilentLevel = 0.005 * 32768;

// A 440 Hz tone at 0.3 of full scale, chunk after chunk without a step.
class Tone
{
public:
    QByteArray next()
    {
        QByteArray pcm(kChunkSamples * 2, Qt::Uninitialized);
        auto *samples = reinterpret_cast<std::int16_t *>(pcm.data());
        for (int i = 0; i < kChunkSamples; ++i, ++m_sample) {
            samples[i] = std::int16_t(0.3 * 32767 * std::sin(2 * std::numbers::pi * 440 * m_sample / kSampleRate));
        }
        return pcm;
    }

private:
    qint64 m_sample = 0;
};

// What the playout wrote, in 5-ms windows: loud or silent.
struct Played
{
    std::vector<bool> loud;

    static Played readFrom(const QString &path)
    {
        QFile file(path);
        Played played;
        if (!file.open(QIODevice::ReadOnly)) {
            return played;
        }
        const QByteArray pcm = file.readAll();
        const auto *samples = reinterpret_cast<const std::int16_t *>(pcm.constData());
        constexpr int kWindow = kSampleRate / 200;
        for (qsizetype start = 0; start + kWindow <= pcm.size() / 2; start += kWindow) {
            double energy = 0;
            for (int i = 0; i < kWindow; ++i) {
                energy += double(samples[start + i]) * samples[start + i];
            }
            played.loud.push_back(std::sqrt(energy / kWindow) >= kSilentLevel);
        }
        return played;
    }

    // From the first loud window: the longest silence before the last loud
    // one, and how long the sound lasted in all, in milliseconds.
    int longestSilenceMs() const
    {
        int longest = 0;
        int run = 0;
        bool started = false;
        for (bool isLoud : loud) {
            if (isLoud) {
                longest = started ? std::max(longest, run) : longest;
                started = true;
                run = 0;
            } else {
                ++run;
            }
        }
        return longest * 5;
    }
    int soundMs() const { return int(std::count(loud.begin(), loud.end(), true)) * 5; }
};

class SpeakerMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Written as it plays, so that it can be read while the playout runs.
        mixer = std::make_unique<SpeakerMixer>(
            QStringLiteral("filesink buffer-mode=unbuffered location=%1").arg(playedPath()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return mixer->isPlaying(); }, 10'000));
        mixer->addStream(kVoice);
    }

    QString playedPath() const { return folder.filePath(QStringLiteral("played.raw")); }

    // A talker's steady sound, each chunk handed over kEarly before it is
    // due, except while the decoding thread is held up: what it decodes
    // meanwhile comes at once when the hold-up is over.
    void talk(std::chrono::milliseconds length, std::chrono::milliseconds heldFrom, std::chrono::milliseconds held)
    {
        Tone tone;
        const Clock::time_point start = Clock::now();
        for (auto at = 0ms; at < length; at += kChunk) {
            const bool isHeld = at >= heldFrom && at < heldFrom + held;
            std::this_thread::sleep_until(start + (isHeld ? heldFrom + held : at));
            const auto dueIn = start + at + kEarly - Clock::now();
            mixer->push(kVoice, tone.next(), std::chrono::duration_cast<std::chrono::nanoseconds>(dueIn));
        }
    }

    Played playedSoFar()
    {
        // What the mix has in hand reaches the file once its time has come.
        QTest::qWait(400);
        return Played::readFrom(playedPath());
    }

    const QString kVoice = QStringLiteral("TR_voice");
    QTemporaryDir folder;
    std::unique_ptr<SpeakerMixer> mixer;
};

// A decoder held up for longer than the sound it keeps ahead (a busy
// computer) is heard as the sound going on, not as a drop-out.
TEST_F(SpeakerMixerTest, AVoiceWhoseDecoderIsHeldUpGoesOnWithoutADropOut)
{
    talk(1500ms, 600ms, 140ms);
    const Played played = playedSoFar();

    EXPECT_GE(played.soundMs(), 1300);
    EXPECT_LE(played.longestSilenceMs(), 20);
    EXPECT_GT(mixer->continuedSamples(), 0U);
}

// A talker who goes quiet is not hummed on: what stands in for the sound that
// stopped coming fades out soon, and the next words start afresh.
TEST_F(SpeakerMixerTest, AVoiceThatStopsFadesOutSoonAndComesBackWhole)
{
    talk(400ms, 0ms, 0ms);
    const int whileTalking = playedSoFar().soundMs();
    talk(400ms, 0ms, 0ms);
    const Played played = playedSoFar();

    EXPECT_LE(whileTalking, 400 + 150) << "the stand-in fades out within 150 ms";
    EXPECT_GE(whileTalking, 400);
    EXPECT_GE(played.soundMs() - whileTalking, 400) << "the second words are heard whole";
    EXPECT_GE(played.longestSilenceMs(), 200) << "the pause stays a pause";
}

} // namespace
