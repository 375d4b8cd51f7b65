/*
 * Drives VoiceActivity with made-up levels and times and checks when it switches between silent
 * and speaking. Tables of ticks go through run, which feeds them in order to one detector and
 * compares the reported change and the state after each. A separate test looks at the start times
 * the detector keeps for the current loud or quiet run.
 */
#include "roomaudio/VoiceActivity.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

constexpr double loud = -30;
constexpr double quiet = -60;
// Minus infinity is the decibel value of a signal of zeros and lies below any finite threshold.
constexpr double silence = -std::numeric_limits<double>::infinity();

// One call of update and what must hold after it. The changed flag is true only on the tick where
// the state flips.
struct Tick
{
    int atMs;
    double level;
    bool changed;
    bool speakingAfter;
};

struct Case
{
    const char *name;
    std::vector<Tick> ticks;
};

void run(const Case &c)
{
    const VoiceActivity::Clock::time_point origin {std::chrono::seconds(1000)};
    // A fresh detector for each case, since its state carries over from tick to tick.
    VoiceActivity voice;
    for (const Tick &tick : c.ticks) {
        // Times are passed in, not read from a clock, so the limits of 200 and 800 ms are hit
        // exactly and without waiting.
        const bool changed = voice.update(tick.level, origin + std::chrono::milliseconds(tick.atMs));
        EXPECT_EQ(changed, tick.changed) << c.name << " at " << tick.atMs << " ms";
        EXPECT_EQ(voice.isSpeaking(), tick.speakingAfter) << c.name << " at " << tick.atMs << " ms";
        EXPECT_FALSE(voice.aboveSince() && voice.belowSince()) << c.name << " at " << tick.atMs << " ms";
    }
}

// Speaking from 200 ms on, after loud levels at 0 and 200 ms.
std::vector<Tick> speakingAt200ms(std::vector<Tick> rest)
{
    // The appended ticks are not sorted, so they must all lie after 200 ms.
    std::vector<Tick> ticks {{0, loud, false, false}, {200, loud, true, true}};
    ticks.insert(ticks.end(), rest.begin(), rest.end());
    return ticks;
}

TEST(VoiceActivity, FollowsTheLevelWithHysteresisInTime)
{
    // In the second case the quiet level at 100 ms ends the first run. The next starts at 150 ms,
    // so 300 ms is too early and 350 ms completes the 0.2 s. Likewise the loud level at 650 ms
    // moves the stop from 1100 to 1500 ms, 0.8 s after the quiet level at 700 ms.
    const Case cases[] = {
        {"starts after 0.2 s of loud levels",
         {{0, loud, false, false},
          {50, loud, false, false},
          {100, loud, false, false},
          {150, loud, false, false},
          {200, loud, true, true},
          {250, loud, false, true}}},
        {"one quiet level restarts the count",
         {{0, loud, false, false},
          {50, loud, false, false},
          {100, quiet, false, false},
          {150, loud, false, false},
          {300, loud, false, false},
          {350, loud, true, true}}},
        {"exactly −45 dBFS is quiet",
         {{0, -45, false, false}, {250, -45, false, false}, {500, -45, false, false}, {1000, -45, false, false}}},
        {"just above −45 dBFS is loud", {{0, -44.99, false, false}, {250, -44.99, true, true}}},
        {"stops after 0.8 s of quiet levels",
         speakingAt200ms({{300, quiet, false, true},
                          {700, quiet, false, true},
                          {1050, quiet, false, true},
                          {1100, quiet, true, false},
                          {1150, quiet, false, false}})},
        {"one loud level restarts the 0.8 s",
         speakingAt200ms({{300, quiet, false, true},
                          {600, quiet, false, true},
                          {650, loud, false, true},
                          {700, quiet, false, true},
                          {1150, quiet, false, true},
                          {1450, quiet, false, true},
                          {1500, quiet, true, false}})},
        {"digital silence is quiet", speakingAt200ms({{300, silence, false, true}, {1100, silence, true, false}})},
    };
    for (const Case &c : cases) {
        run(c);
    }
}

TEST(VoiceActivity, KeepsTheStartOfTheCurrentRun)
{
    const VoiceActivity::Clock::time_point start {std::chrono::seconds(5)};
    VoiceActivity voice;
    voice.update(loud, start);
    voice.update(loud, start + std::chrono::milliseconds(50));
    // The second loud level extends the run without moving its start.
    EXPECT_EQ(voice.aboveSince(), start);
    EXPECT_EQ(voice.belowSince(), std::nullopt);

    // A single quiet level ends the loud run at once, even though speaking had not yet begun.
    voice.update(quiet, start + std::chrono::milliseconds(100));
    EXPECT_EQ(voice.aboveSince(), std::nullopt);
    EXPECT_EQ(voice.belowSince(), start + std::chrono::milliseconds(100));
}

} // namespace
