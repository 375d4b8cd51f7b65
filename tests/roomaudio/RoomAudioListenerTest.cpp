/*
 * Runs listeners on test doubles in simulated time, so each test knows to the step what was due.
 * Room moves everything on by 10 ms at a time: it collects what the loudspeakers play, mixes it
 * with the room's sound, hands the mix to the microphones and then advances each analysis queue.
 * The listeners' timers run from there, and what they find arrives in each computer's Reports.
 * Tests start listeners between calls to run, so a listener's own time begins at the room time of
 * its start, and burstTimes counts from that same moment.
 */
#include "roomaudio/RoomAudioListener.h"

#include "roomaudio/ListenerDoubles.h"
#include "roomaudio/Signals.h"
#include "roomaudio/UltrasonicToken.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <set>

namespace {

using std::chrono::milliseconds;

// What one listener reported, from whichever thread it reported on.
class Reports
{
public:
    // The callbacks hold a pointer to this object, so it must stay in place for as long as a
    // listener may report to it.
    RoomEarsEvents events()
    {
        return {[this](bool speaking, double level) {
                    std::lock_guard guard(m_lock);
                    voice.push_back({speaking, level});
                },
                [this](int token) {
                    std::lock_guard guard(m_lock);
                    tokens.push_back(token);
                },
                [this](const QString &text, double level) {
                    std::lock_guard guard(m_lock);
                    fingerprints.push_back({text, level});
                }};
    }

    struct Voice
    {
        bool speaking;
        double level;
    };
    struct Fingerprint
    {
        QString text;
        double level;
    };

    // Entries are kept in order of arrival and are not cleared by a new start, so the counts run
    // on across restarts.
    std::vector<Voice> voice;
    std::vector<int> tokens;
    std::vector<Fingerprint> fingerprints;

private:
    std::mutex m_lock;
};

// One computer: a listener on doubles, and what it reported.
struct Computer : DoubledListener
{
    using DoubledListener::DoubledListener;

    void start(const QString &identity, const SmartRoomAudioPreferences &preferences = {})
    {
        listener->start(identity, preferences, reports.events());
    }

    Reports reports;
};

// One physical room in 10 ms steps: every computer's microphone hears the
// room's own sound plus what every loudspeaker plays, then every computer's
// analysis queue moves on by the same 10 ms.
class Room
{
public:
    using Sound = std::function<std::vector<float>(std::size_t count)>;

    // The room keeps plain pointers, so the computers must outlive its last run. Without a sound
    // the room itself is silent.
    Room(double sampleRate, std::vector<Computer *> computers, Sound sound = nullptr)
        : m_sampleRate(sampleRate)
        , m_computers(std::move(computers))
        , m_sound(std::move(sound))
    {
    }

    // Time carries on from one call to the next, and a span that is no multiple of 10 ms is
    // rounded up to a whole step.
    void run(milliseconds span)
    {
        // 10 ms is 480 samples at 48000 Hz and 441 at 44100 Hz.
        const auto step = std::size_t(m_sampleRate / 100);
        for (const milliseconds end = m_elapsed + span; m_elapsed < end; m_elapsed += milliseconds(10)) {
            std::vector<float> heard = m_sound ? m_sound(step) : std::vector<float>(step, 0.0f);
            int sounding = 0;
            // All loudspeakers are read before any microphone is fed. In a single loop the first
            // computer would miss what the later ones play in this step.
            for (Computer *computer : m_computers) {
                const std::vector<float> played = computer->player->pull(step);
                sounding += std::ranges::any_of(played, [](float sample) { return sample != 0; }) ? 1 : 0;
                heard = Signals::mixed(heard, played);
            }
            if (sounding > 1) {
                m_soundedTogether.push_back(m_elapsed);
            }
            // The sound goes in before the queue moves on, so a timer due at the end of this step
            // already finds these samples in the buffer.
            for (Computer *computer : m_computers) {
                computer->input->deliver(heard);
                computer->queue->advance(milliseconds(10));
            }
        }
    }

    // The 10 ms steps in which more than one loudspeaker sounded.
    const std::vector<milliseconds> &soundedTogether() const { return m_soundedTogether; }

private:
    double m_sampleRate;
    std::vector<Computer *> m_computers;
    Sound m_sound;
    milliseconds m_elapsed {0};
    std::vector<milliseconds> m_soundedTogether;
};

// Speech-like sound, the same on every run: a voice with a murmur below it.
// The murmur is low-passed twice, as a room's is by the time it reaches the
// token band, so that it cannot pass for a token of its own.
Room::Sound speech(double sampleRate)
{
    // Position, random engine and filter state live in the closure, so each call continues where
    // the last one ended and the blocks join without a jump. Each call of speech starts the same
    // sequence afresh.
    return [sampleRate, position = std::size_t(0), engine = std::mt19937(7), low = 0.0,
            lower = 0.0](std::size_t count) mutable {
        std::uniform_real_distribution<double> noise(-1, 1);
        std::vector<float> samples(count);
        for (float &sample : samples) {
            const double t = double(position++) / sampleRate;
            // Each filter keeps 0.95 of its last value, which puts its corner near 390 Hz at 48000
            // Hz. The corner moves with the sample rate.
            low = 0.95 * low + 0.05 * noise(engine);
            lower = 0.95 * lower + 0.05 * low;
            sample = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.5 * lower);
        }
        return samples;
    };
}

// When a listener started at 0 plays its identity's bursts, up to `until`,
// at the default interval.
std::vector<milliseconds> burstTimes(const QString &identity, milliseconds until)
{
    // The times count from the listener's start, not the room's, and `until` itself is excluded. A
    // test that starts a listener later has to add that delay.
    std::vector<milliseconds> times;
    for (std::int64_t beat = 0; RoomAudioListener::firstToken + beat * RoomAudioListener::tokenStep < until; ++beat) {
        if (RoomAudioListener::playsTokenOnBeat(UltrasonicToken::token(identity), beat, milliseconds(8000))) {
            times.push_back(RoomAudioListener::firstToken + beat * RoomAudioListener::tokenStep);
        }
    }
    return times;
}

// Ticks come every 50 ms: the 19th at 950 ms, the 20th at 1000 ms. At 990 ms the listener cannot
// hear yet, at 1000 ms it can.
TEST(RoomAudioListener, OpensAndReportsVoiceActivityOnEveryTick)
{
    LogCapture log(Log::Category::audio);
    Computer computer(48000);
    Room room(48000, {&computer}, speech(48000));
    computer.start(QStringLiteral("a1"));
    EXPECT_TRUE(computer.listener->isRunning());
    EXPECT_EQ(log.lines(), QStringList {QStringLiteral("ears open at 48000 Hz")});

    room.run(milliseconds(990));
    EXPECT_FALSE(computer.listener->canHear());
    EXPECT_EQ(computer.reports.voice.size(), 19u);
    room.run(milliseconds(10));
    EXPECT_TRUE(computer.listener->canHear());
    ASSERT_EQ(computer.reports.voice.size(), 20u);
    // Speech starts once 0.2 s of it have been heard.
    EXPECT_FALSE(computer.reports.voice.front().speaking);
    EXPECT_TRUE(computer.reports.voice.back().speaking);
    // The 220 Hz voice alone has an RMS of 0.3/√2, about -13.5 dB. The tolerance leaves room for
    // the murmur.
    EXPECT_NEAR(computer.reports.voice.back().level, 20 * std::log10(0.3 / std::sqrt(2.0)), 0.5);
}

TEST(RoomAudioListener, TokensArePlayedAndDecodedOnlyAtRatesThatCarryThem)
{
    const struct
    {
        double sampleRate;
        // A burst lasts 0.144 s, cut to whole frames: 6350.4 becomes 6350 at 44100 Hz. At 48000 Hz
        // the product lands just below 6912 in double arithmetic, so it becomes 6911.
        std::size_t burstFrames; // 0: no tone player
    } cases[] = {{48000, 6911}, {44100, 6350}, {32000, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sampleRate);
        LogCapture log(Log::Category::audio);
        Computer computer(c.sampleRate);
        Room room(c.sampleRate, {&computer}, speech(c.sampleRate));
        computer.start(QStringLiteral("a1"));
        EXPECT_EQ(log.lines(), QStringList {QStringLiteral("ears open at %1 Hz").arg(int(c.sampleRate))});
        // The second timer is there just when a tone player is attached. At 32000 Hz the listener
        // runs on its analysis timer alone.
        EXPECT_EQ(computer.queue->timerCount(), c.burstFrames ? 2u : 1u);
        EXPECT_EQ(computer.player->attachedRates().size(), c.burstFrames ? 1u : 0u);

        const std::vector<milliseconds> bursts = burstTimes(QStringLiteral("a1"), milliseconds(20000));
        // Stops one step before the burst is due, and the next 20 ms end one step after it. This
        // pins the burst to its beat without depending on the order of events within a step.
        room.run(bursts.at(0) - milliseconds(10));
        EXPECT_TRUE(computer.player->played().empty());
        room.run(milliseconds(20));
        const auto played = computer.player->played();
        ASSERT_EQ(played.size(), c.burstFrames ? 1u : 0u);
        if (c.burstFrames) {
            const auto tones = UltrasonicToken::tones(QStringLiteral("a1"));
            EXPECT_EQ(played.front().size(), c.burstFrames);
            EXPECT_EQ(played.front(), Signals::toneBurst(tones, c.sampleRate));
        }
        // The next burst comes in the next interval.
        ASSERT_GT(bursts.at(1) - bursts.at(0), milliseconds(8000) - 16 * RoomAudioListener::tokenStep);
        // The room now stands 10 ms past the first burst, so this span ends 10 ms before the
        // second.
        room.run(bursts.at(1) - bursts.at(0) - milliseconds(20));
        EXPECT_EQ(computer.player->played().size(), played.size());
        room.run(milliseconds(20));
        EXPECT_EQ(computer.player->played().size(), c.burstFrames ? 2u : 0u);

        EXPECT_FALSE(computer.reports.voice.empty());
        EXPECT_FALSE(computer.reports.fingerprints.empty());
        // Its own bursts are heard but never reported.
        EXPECT_TRUE(computer.reports.tokens.empty());
    }
}

TEST(RoomAudioListener, HearsAnotherComputersBurstButNeverItsOwnToken)
{
    // Two identities with one token show that a listener drops its own token by value: the twin
    // must ignore the bursts of a just as it ignores its own.
    const auto [first, twin] = identitiesSharingAToken();
    Computer a(48000);
    Computer b(48000);
    Computer twinOfA(48000);
    Room room(48000, {&a, &b, &twinOfA}, speech(48000));

    // Started apart, so their bursts do not sound at once.
    a.start(first);
    room.run(milliseconds(200));
    b.start(QStringLiteral("b2"));
    room.run(milliseconds(200));
    twinOfA.start(twin);
    // The room has now run for 5 s, in which each of the three plays exactly one burst.
    room.run(milliseconds(4600));

    ASSERT_EQ(a.player->played().size(), 1u);
    ASSERT_EQ(b.player->played().size(), 1u);
    ASSERT_EQ(twinOfA.player->played().size(), 1u);
    const int tokenOfA = UltrasonicToken::token(first);
    const int tokenOfB = UltrasonicToken::token(QStringLiteral("b2"));
    // If both tokens were equal, each listener would drop the other's bursts and the checks below
    // would mean nothing.
    ASSERT_NE(tokenOfA, tokenOfB);
    EXPECT_FALSE(a.reports.tokens.empty());
    EXPECT_FALSE(b.reports.tokens.empty());
    for (const int token : a.reports.tokens) {
        EXPECT_EQ(token, tokenOfB);
    }
    for (const int token : twinOfA.reports.tokens) {
        EXPECT_EQ(token, tokenOfB);
    }
    // Both a and its twin sound this token, and one burst may be reported more than once, so only
    // the distinct values are compared.
    std::set<int> heardByB(b.reports.tokens.begin(), b.reports.tokens.end());
    EXPECT_EQ(heardByB, std::set<int> {tokenOfA});
}

// Computers that learn of each other at one moment start listening at that
// moment; each sounds its token at times of its own, so each microphone
// hears every burst alone and reads it.
TEST(RoomAudioListener, ComputersThatStartAtOnceSoundTheirTokensApart)
{
    Computer a(48000);
    Computer b(48000);
    Room room(48000, {&a, &b}, speech(48000));
    a.start(QStringLiteral("u1"));
    b.start(QStringLiteral("u2"));
    // 60 s hold seven whole intervals of 8 s, hence at least seven bursts from each.
    room.run(milliseconds(60000));

    EXPECT_GE(a.player->played().size(), 7u);
    EXPECT_GE(b.player->played().size(), 7u);
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(room.soundedTogether().empty()) << "first together at " << room.soundedTogether().front().count();
    EXPECT_EQ(std::set(a.reports.tokens.begin(), a.reports.tokens.end()),
              std::set {UltrasonicToken::token(QStringLiteral("u2"))});
    EXPECT_EQ(std::set(b.reports.tokens.begin(), b.reports.tokens.end()),
              std::set {UltrasonicToken::token(QStringLiteral("u1"))});
}

class TokenSpacing : public ::testing::TestWithParam<milliseconds>
{
};

// Started at one moment, two tokens sound on one beat in at most one
// interval of every seventeen, and never when their strides agree: at every
// interval the preferences allow, the shortest ones included.
TEST_P(TokenSpacing, TokensThatStartAtOnceMeetAtMostOnceInSeventeenIntervals)
{
    // Intervals below the shortest one allowed are raised to it before beats are counted, so the
    // beats tested here always cover seventeen whole intervals.
    const milliseconds interval = GetParam();
    const std::int64_t beatsPerInterval
        = std::max(interval, RoomAudioListener::shortestTokenInterval) / RoomAudioListener::tokenStep;
    const std::int64_t beats = RoomAudioListener::tokenPlaces * beatsPerInterval;
    // Tokens 0 to 271 make every start and stride there is.
    const int kinds = RoomAudioListener::tokenPlaces * (RoomAudioListener::tokenPlaces - 1);
    // Each token's beats are worked out once, since the loop below compares 36,856 pairs.
    std::map<int, std::vector<std::int64_t>> beatsOf;
    for (int token = 0; token < kinds; ++token) {
        for (std::int64_t beat = 0; beat < beats; ++beat) {
            if (RoomAudioListener::playsTokenOnBeat(token, beat, interval)) {
                beatsOf[token].push_back(beat);
            }
        }
        // One burst in each interval makes seventeen. A token that skipped intervals would pass
        // the meeting test too easily.
        ASSERT_EQ(beatsOf[token].size(), std::size_t(RoomAudioListener::tokenPlaces)) << token;
    }
    for (int one = 0; one < kinds; ++one) {
        for (int other = one + 1; other < kinds; ++other) {
            std::vector<std::int64_t> together;
            // Both lists must be sorted for this, and they are, because beats were added in rising
            // order.
            std::ranges::set_intersection(beatsOf[one], beatsOf[other], std::back_inserter(together));
            // The quotient tells the stride: tokens 0 and 16 share one, token 17 has the next.
            const bool sameStride = one / RoomAudioListener::tokenPlaces == other / RoomAudioListener::tokenPlaces;
            ASSERT_LE(together.size(), sameStride ? 0u : 1u) << one << " and " << other;
        }
    }
}

// gtest accepts only letters, digits and underscores in these names, so an interval is written as
// 4250ms.
INSTANTIATE_TEST_SUITE_P(Intervals, TokenSpacing,
                         ::testing::Values(milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                           milliseconds(4250), milliseconds(8000), milliseconds(60000)),
                         [](const auto &info) { return std::to_string(info.param.count()) + "ms"; });

TEST(RoomAudioListener, FingerprintsComeAtTheIntervalStartingAtOnce)
{
    Computer computer(48000);
    std::vector<float> heard;
    // Keeps a copy of the room's own sound. It equals what the microphone got only while no
    // loudspeaker plays, which holds for the first 50 ms checked here.
    Room room(48000, {&computer}, [&, sound = speech(48000)](std::size_t count) mutable {
        auto samples = sound(count);
        heard.insert(heard.end(), samples.begin(), samples.end());
        return samples;
    });
    computer.start(QStringLiteral("a1"));
    room.run(milliseconds(50));
    ASSERT_EQ(computer.reports.fingerprints.size(), 1u);

    // The first covers 0.05 s of sound; the rest of its window is silence.
    std::vector<float> window(24000 - heard.size(), 0.0f);
    // The window is 0.5 s, or 24000 samples: 21600 zeros first, then the 2400 heard, because the
    // oldest samples come first.
    window.insert(window.end(), heard.begin(), heard.end());
    EXPECT_EQ(computer.reports.fingerprints.front().text,
              AudioFingerprint::encode(Signals::fingerprintOf(window, 48000)));
    EXPECT_DOUBLE_EQ(computer.reports.fingerprints.front().level, RollingAudio::levelDbFs(window));

    // The first fingerprint came at 50 ms and the next is due 2500 ms later, at 2550 ms. This run
    // stops at 2540 ms.
    room.run(milliseconds(2490));
    EXPECT_EQ(computer.reports.fingerprints.size(), 1u);
    room.run(milliseconds(10));
    EXPECT_EQ(computer.reports.fingerprints.size(), 2u);
    room.run(milliseconds(2500));
    EXPECT_EQ(computer.reports.fingerprints.size(), 3u);
}

TEST(RoomAudioListener, OnlyReportsVoiceActivityWhileNotSeeking)
{
    Computer computer(48000);
    Computer other(48000);
    Room room(48000, {&computer, &other}, speech(48000));
    // Set before the start, because a seeking listener sends a fingerprint on its very first tick.
    computer.listener->setSeeking(false);
    computer.start(QStringLiteral("a1"));
    room.run(milliseconds(100));
    other.start(QStringLiteral("b2"));
    // The burst time counts from the other computer's start, 100 ms into the room's time. The
    // extra 200 ms let the 144 ms burst end and be analysed.
    const milliseconds afterOthersBurst
        = burstTimes(QStringLiteral("b2"), milliseconds(8000)).front() + milliseconds(200);
    room.run(afterOthersBurst);

    EXPECT_EQ(computer.reports.voice.size(), std::size_t((milliseconds(100) + afterOthersBurst) / milliseconds(50)));
    EXPECT_TRUE(computer.reports.fingerprints.empty());
    EXPECT_TRUE(computer.reports.tokens.empty());
    EXPECT_TRUE(computer.player->played().empty());
    EXPECT_EQ(other.player->played().size(), 1u);

    // Seeking again brings a fingerprint on the next tick rather than after a full interval, and
    // any span of 50 ms contains one tick.
    computer.listener->setSeeking(true);
    room.run(milliseconds(50));
    EXPECT_EQ(computer.reports.fingerprints.size(), 1u);
}

TEST(RoomAudioListener, MixesChannelsToMono)
{
    Computer computer(48000, 2);
    computer.start(QStringLiteral("a1"));
    // Two interleaved stereo frames: (0.5 + 0.25) / 2 = 0.375 and (-0.25 + 0.75) / 2 = 0.25. All
    // values are exact in binary, so they can be compared for equality.
    const std::vector<float> frames {0.5f, 0.25f, -0.25f, 0.75f};
    computer.input->deliver(frames);
    const auto ring = computer.listener->ring();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->range(0, 2.0 / 48000), (std::vector<float> {0.375f, 0.25f}));
}

// Tried again and again, they say why once and never open the tone output.
TEST(RoomAudioListener, FailedStartsStayShut)
{
    const struct
    {
        const char *name;
        AudioInput::Format format;
        std::optional<QString> startFailure;
        QString reason;
    } cases[] = {
        {"no sample rate", {0, 1}, std::nullopt, QStringLiteral("no input device")},
        {"no channels", {48000, 0}, std::nullopt, QStringLiteral("no input device")},
        {"the input refuses", {48000, 1}, QStringLiteral("device busy"), QStringLiteral("device busy")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(Log::Category::audio);
        Computer computer(c.format.sampleRate, c.format.channelCount, c.startFailure);
        for (int attempt = 0; attempt < 3; ++attempt) {
            computer.start(QStringLiteral("a1"));
        }
        // Two seconds would bring forty ticks if a failed start had left a timer behind.
        computer.queue->advance(std::chrono::seconds(2));

        EXPECT_FALSE(computer.listener->isRunning());
        EXPECT_FALSE(computer.listener->canHear());
        EXPECT_FALSE(computer.listener->ring());
        EXPECT_EQ(computer.listener->lastError(), c.reason);
        // Three attempts leave a single line, so repeating the same failure is not logged again.
        EXPECT_EQ(log.lines(), QStringList {QStringLiteral("ears stayed shut, ") + c.reason});
        EXPECT_EQ(computer.queue->timerCount(), 0u);
        EXPECT_TRUE(computer.player->attachedRates().empty());
        EXPECT_TRUE(computer.reports.voice.empty());
    }
}

TEST(RoomAudioListener, AnOutputThatRefusesTheToneFormatStillLetsItListen)
{
    Computer computer(48000, 1, std::nullopt, false);
    Computer other(48000);
    Room room(48000, {&computer, &other}, speech(48000));
    computer.start(QStringLiteral("a1"));
    other.start(QStringLiteral("b2"));
    // Both computers started with the room, so the other's burst times need no offset here.
    room.run(burstTimes(QStringLiteral("b2"), milliseconds(8000)).front() + milliseconds(200));

    EXPECT_TRUE(computer.listener->isRunning());
    // Only the analysis timer remains. Reading tokens needs the microphone alone, so the other's
    // burst is still reported.
    EXPECT_EQ(computer.queue->timerCount(), 1u);
    EXPECT_TRUE(computer.player->played().empty());
    EXPECT_FALSE(computer.reports.tokens.empty());
}

TEST(RoomAudioListener, StopClearsTheRunAndKeepsWhatOutlivesIt)
{
    Computer computer(48000);
    Room room(48000, {&computer}, speech(48000));
    // Without a running buffer there is nothing to compare with, and the answer is 0. The same
    // must hold after the stop below.
    EXPECT_EQ(computer.listener->bestMatch(std::vector<float>(12, 1.0f)), 0);

    computer.listener->setSeeking(false);
    computer.start(QStringLiteral("a1"));
    // More than the second that canHear asks for, so its false after the stop comes from the stop
    // itself.
    room.run(milliseconds(1500));
    computer.listener->stop();

    EXPECT_FALSE(computer.listener->isRunning());
    EXPECT_FALSE(computer.listener->canHear());
    EXPECT_FALSE(computer.listener->ring());
    // Seeking is a setting and not part of the run: it was switched off before the start and stays
    // off.
    EXPECT_FALSE(computer.listener->seeking());
    EXPECT_EQ(computer.listener->lastError(), std::nullopt);
    EXPECT_EQ(computer.queue->timerCount(), 0u);
    // Stopping must also drain the queue, so that no analysis is still under way when the buffer
    // goes.
    EXPECT_GE(computer.queue->drains(), 1);
    EXPECT_FALSE(computer.input->isCapturing());
    EXPECT_FALSE(computer.player->isAttached());
    EXPECT_EQ(computer.listener->bestMatch(std::vector<float>(12, 1.0f)), 0);

    const std::size_t reported = computer.reports.voice.size();
    room.run(milliseconds(500));
    EXPECT_EQ(computer.reports.voice.size(), reported);

    // A new start begins with an empty buffer and a fingerprint at once.
    computer.listener->setSeeking(true);
    computer.start(QStringLiteral("a1"));
    EXPECT_EQ(computer.listener->ring()->written(), 0);
    room.run(milliseconds(50));
    // The first run was not seeking and sent none, so this one can only come from the new run.
    EXPECT_EQ(computer.reports.fingerprints.size(), 1u);
}

TEST(RoomAudioListener, MatchesAFingerprintOfItsOwnRecentAudio)
{
    Computer computer(48000);
    Computer neighbour(48000);
    Room room(48000, {&computer, &neighbour}, speech(48000));
    // The neighbour sends no tokens or fingerprints of its own but keeps recording, which is all
    // that matching needs.
    neighbour.listener->setSeeking(false);
    computer.start(QStringLiteral("a1"));
    neighbour.start(QStringLiteral("b2"));
    room.run(milliseconds(3000));

    // Fingerprints came at 50 and 2550 ms, so the last one is 450 ms old by now and the neighbour
    // has to find it in its earlier audio.
    const auto theirs = AudioFingerprint::decode(computer.reports.fingerprints.back().text);
    ASSERT_TRUE(theirs);
    EXPECT_GT(neighbour.listener->bestMatch(*theirs), 0.9);
    // Eleven values are one too few for a fingerprint and score 0 instead of being compared in
    // part.
    EXPECT_EQ(neighbour.listener->bestMatch(std::span(*theirs).first(11)), 0);
    // Reversed features fit badly. Such a score may be low but does not go below 0.
    const std::vector<float> opposite(theirs->rbegin(), theirs->rend());
    EXPECT_GE(neighbour.listener->bestMatch(opposite), 0);
}

TEST(RoomAudioListener, FingerprintsNeedAFullFrame)
{
    // One frame takes 512 samples, so 511 give no fingerprint at all rather than a padded one.
    EXPECT_EQ(RoomAudioListener::fingerprint(std::vector<float>(511, 0.1f), 48000), std::nullopt);
    const auto sound = Signals::noise(3, 0.2, 24000);
    EXPECT_EQ(RoomAudioListener::fingerprint(sound, 48000), Signals::fingerprintOf(sound, 48000));
}

} // namespace
