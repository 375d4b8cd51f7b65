/*
 * Bridges a gap in a sound by repeating its last period, picked by correlating recent samples with
 * earlier ones. Real sound collects in a short history; the first fill after it copies one period
 * out, and later calls go on through that copy until a crossfade into returning sound drops it. An
 * empty period buffer is what marks that nothing is being continued. The mixer crossfades before
 * it remembers, so the history holds the sound as heard.
 */
#include "platform/localmedia/SoundContinuation.h"

#include <algorithm>
#include <cmath>

namespace {

// The real sound kept to continue from: enough for the longest period looked
// for and the stretch it is compared over.
constexpr qsizetype kHistorySamples = SoundContinuation::kSampleRate * 40 / 1000;
// Periods from 2 ms (a high voice, a tone of 500 Hz) to 16 ms (a low voice),
// compared over the last 10 ms.
constexpr qsizetype kShortestPeriod = SoundContinuation::kSampleRate * 2 / 1000;
constexpr qsizetype kLongestPeriod = SoundContinuation::kSampleRate * 16 / 1000;
constexpr qsizetype kComparedSamples = SoundContinuation::kSampleRate * 10 / 1000;

qint16 clamped(float value)
{
    return qint16(std::clamp(std::lround(value), -32768L, 32767L));
}

} // namespace

double SoundContinuation::levelOf(const qint16 *samples, qsizetype count)
{
    if (count <= 0) {
        return 0.0;
    }
    double energy = 0.0;
    for (qsizetype i = 0; i < count; ++i) {
        energy += double(samples[i]) * samples[i];
    }
    return std::sqrt(energy / double(count));
}

void SoundContinuation::remember(const qint16 *samples, qsizetype count)
{
    m_history.insert(m_history.end(), samples, samples + count);
    if (m_history.size() > std::size_t(kHistorySamples)) {
        m_history.erase(m_history.begin(), m_history.end() - kHistorySamples);
    }
}

// The search reads 480 compared samples and up to 768 before them, so under 1248 samples (26 ms)
// it would read ahead of the history's start.
bool SoundContinuation::knowsTheSound() const
{
    return m_history.size() >= std::size_t(kComparedSamples + kLongestPeriod);
}

double SoundContinuation::recentLevel() const
{
    const qsizetype recent = std::min<qsizetype>(qsizetype(m_history.size()), kComparedSamples);
    return levelOf(m_history.data() + m_history.size() - recent, recent);
}

void SoundContinuation::fill(qint16 *samples, qsizetype count)
{
    if (m_period.empty()) {
        if (!knowsTheSound()) {
            std::fill(samples, samples + count, qint16(0));
            return;
        }
        // The last period starts one period before the missing sound, so playing it from its
        // oldest sample joins on in step.
        const int period = strongestPeriod();
        m_period.assign(m_history.end() - period, m_history.end());
        m_phase = 0;
        m_continued = 0;
    }
    for (qsizetype i = 0; i < count; ++i) {
        samples[i] = clamped(nextSample());
    }
}

void SoundContinuation::crossfadeInto(qint16 *samples, qsizetype count)
{
    if (m_period.empty()) {
        return;
    }
    const qsizetype faded = std::min<qsizetype>(count, kCrossfadeSamples);
    for (qsizetype i = 0; i < faded; ++i) {
        // Over 240 samples the weight runs from 1/241 to 240/241; a shorter chunk gets the whole
        // fade squeezed into its length.
        const float weight = float(i + 1) / float(faded + 1);
        samples[i] = clamped(nextSample() * (1.0F - weight) + float(samples[i]) * weight);
    }
    m_period.clear();
    m_continued = 0;
}

// The period the latest sound repeats with most closely: the lag at which the
// last stretch best matches the stretch that lag before it.
int SoundContinuation::strongestPeriod() const
{
    const qint16 *end = m_history.data() + m_history.size();
    const qint16 *recent = end - kComparedSamples;
    int best = int(kShortestPeriod);
    double bestMatch = -2.0;
    for (qsizetype lag = kShortestPeriod; lag <= kLongestPeriod; ++lag) {
        const qint16 *earlier = recent - lag;
        double product = 0.0;
        double energy = 0.0;
        for (qsizetype i = 0; i < kComparedSamples; ++i) {
            product += double(recent[i]) * earlier[i];
            energy += double(earlier[i]) * earlier[i];
        }
        // Dividing by the earlier stretch's energy keeps a louder stretch from winning by loudness
        // alone; the recent stretch's energy is the same for every lag, so it is left out.
        const double match = energy > 0.0 ? product / std::sqrt(energy) : -1.0;
        if (match > bestMatch) {
            bestMatch = match;
            best = int(lag);
        }
    }
    return best;
}

float SoundContinuation::nextSample()
{
    // Full for 1920 samples, then falling over 4800: at 4320 continued samples the level is 0.5,
    // and from 6720 on it is 0.
    const float level = m_continued < kHeldSamples
        ? 1.0F
        : std::max(0.0F, 1.0F - float(m_continued - kHeldSamples) / float(kFadeSamples));
    const float sample = float(m_period[std::size_t(m_phase % qsizetype(m_period.size()))]) * level;
    ++m_phase;
    ++m_continued;
    return sample;
}
