#include "platform/livekit/SoundConcealment.h"

#include <algorithm>
#include <cmath>

namespace {

// The real sound kept to conceal from: enough for the longest period looked
// for and the stretch it is compared over.
constexpr qsizetype kHistorySamples = SoundConcealment::kSampleRate * 40 / 1000;
// Periods from 2 ms (a high voice, a tone of 500 Hz) to 16 ms (a low voice),
// compared over the last 10 ms.
constexpr qsizetype kShortestPeriod = SoundConcealment::kSampleRate * 2 / 1000;
constexpr qsizetype kLongestPeriod = SoundConcealment::kSampleRate * 16 / 1000;
constexpr qsizetype kComparedSamples = SoundConcealment::kSampleRate * 10 / 1000;
// A chunk's start differs from its gap's by the decoder's rounding.
constexpr qint64 kTimeTolerance = 1'000'000;
// Below this level the stream is quiet, and whatever the decoder made of a
// lost packet is as good.
constexpr double kQuietLevel = 100.0;
// Gaps noted but never decoded are forgotten beyond this many.
constexpr std::size_t kMostGaps = 64;

double levelOf(const qint16 *samples, qsizetype count)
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

qint16 clamped(float value)
{
    return qint16(std::clamp(std::lround(value), -32768L, 32767L));
}

} // namespace

void SoundConcealment::noteGap(qint64 start, qint64 duration)
{
    std::lock_guard lock(m_mutex);
    m_gaps.push_back({start, start + duration});
    if (m_gaps.size() > kMostGaps) {
        m_gaps.pop_front();
    }
}

void SoundConcealment::take(qint64 start, QByteArray &pcm)
{
    std::lock_guard lock(m_mutex);
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    const qsizetype count = pcm.size() / qsizetype(sizeof(qint16));
    if (isInGap(start) && !soundsLikeTheStream(samples, count)) {
        conceal(samples, count);
        return;
    }
    if (!m_period.empty()) {
        crossfadeFromConcealment(samples, count);
    }
    remember(samples, count);
}

bool SoundConcealment::isInGap(qint64 start)
{
    while (!m_gaps.empty() && m_gaps.front().end <= start + kTimeTolerance) {
        m_gaps.pop_front();
    }
    return !m_gaps.empty() && m_gaps.front().start <= start + kTimeTolerance;
}

// The decoder's own repair (from the next packet's in-band data) keeps the
// stream's level; its mere concealment of a periodic sound does not.
bool SoundConcealment::soundsLikeTheStream(const qint16 *samples, qsizetype count) const
{
    const qsizetype recent = std::min<qsizetype>(qsizetype(m_history.size()), kComparedSamples);
    const double streamLevel = levelOf(m_history.data() + m_history.size() - recent, recent);
    if (m_history.size() < std::size_t(kComparedSamples + kLongestPeriod) || streamLevel < kQuietLevel) {
        return true;
    }
    return levelOf(samples, count) >= streamLevel / 2;
}

void SoundConcealment::conceal(qint16 *samples, qsizetype count)
{
    if (m_period.empty()) {
        const int period = strongestPeriod();
        m_period.assign(m_history.end() - period, m_history.end());
        m_phase = 0;
        m_concealed = 0;
    }
    for (qsizetype i = 0; i < count; ++i) {
        samples[i] = clamped(nextConcealedSample());
    }
}

// The real sound comes back where the concealment would have gone on, so
// that neither a step nor a click is heard.
void SoundConcealment::crossfadeFromConcealment(qint16 *samples, qsizetype count)
{
    const qsizetype faded = std::min<qsizetype>(count, kCrossfadeSamples);
    for (qsizetype i = 0; i < faded; ++i) {
        const float weight = float(i + 1) / float(faded + 1);
        samples[i] = clamped(nextConcealedSample() * (1.0F - weight) + float(samples[i]) * weight);
    }
    m_period.clear();
    m_concealed = 0;
}

void SoundConcealment::remember(const qint16 *samples, qsizetype count)
{
    m_history.insert(m_history.end(), samples, samples + count);
    if (m_history.size() > std::size_t(kHistorySamples)) {
        m_history.erase(m_history.begin(), m_history.end() - kHistorySamples);
    }
}

// The period the latest sound repeats with most closely: the lag at which the
// last stretch best matches the stretch that lag before it.
int SoundConcealment::strongestPeriod() const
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
        const double match = energy > 0.0 ? product / std::sqrt(energy) : -1.0;
        if (match > bestMatch) {
            bestMatch = match;
            best = int(lag);
        }
    }
    return best;
}

float SoundConcealment::nextConcealedSample()
{
    const float level = m_concealed < kHeldSamples
        ? 1.0F
        : std::max(0.0F, 1.0F - float(m_concealed - kHeldSamples) / float(kFadeSamples));
    const float sample = float(m_period[std::size_t(m_phase % qsizetype(m_period.size()))]) * level;
    ++m_phase;
    ++m_concealed;
    return sample;
}
