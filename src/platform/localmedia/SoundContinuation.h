#pragma once

#include <QtGlobal>

#include <vector>

// Carries a sound on past its end, one period at a time, as a voice or a tone
// goes on: the stand-in for sound that did not come in time. It plays at full
// level for a while, then fades to silence, so that a long outage is not
// heard humming on. The real sound coming back is crossfaded in where the
// continuation would have gone on, so that neither a step nor a click is
// heard.
//
// Sound is 16-bit mono at 48 kHz. Not thread-safe: its owner keeps it to one
// thread at a time.
class SoundContinuation
{
public:
    static constexpr int kSampleRate = 48'000;
    // Continued sound plays at full level this long, then fades to silence
    // over kFadeSamples.
    static constexpr int kHeldSamples = kSampleRate * 40 / 1000;
    static constexpr int kFadeSamples = kSampleRate * 100 / 1000;
    // The first real sound after a continuation is crossfaded in over this.
    static constexpr int kCrossfadeSamples = kSampleRate * 5 / 1000;

    // Real sound, as it is heard.
    void remember(const qint16 *samples, qsizetype count);
    // Overwrites samples with the continuation of the sound remembered, from
    // where the last call left off.
    void fill(qint16 *samples, qsizetype count);
    // Real sound after a continuation: its head is crossfaded from the
    // continuation, which then ends. Does nothing when not continuing.
    void crossfadeInto(qint16 *samples, qsizetype count);

    bool isContinuing() const { return !m_period.empty(); }
    // The continuation has faded to silence: anything more of it is silence.
    bool hasFadedOut() const { return m_continued >= kHeldSamples + kFadeSamples; }
    // The level (root mean square) of the latest real sound, over about the
    // stretch a period is looked for in; 0 when there is too little of it.
    double recentLevel() const;
    // The root mean square of samples; 0 for none.
    static double levelOf(const qint16 *samples, qsizetype count);
    // Enough real sound remembered to find its period in.
    bool knowsTheSound() const;

private:
    int strongestPeriod() const;
    float nextSample();

    std::vector<qint16> m_history; // the latest real sound, oldest first
    std::vector<qint16> m_period; // what is repeated; empty when not continuing
    qsizetype m_phase = 0;
    qsizetype m_continued = 0; // samples continued in a row
};
