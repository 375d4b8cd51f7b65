#include "roomaudio/RollingAudio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// The number of samples an age spans, cut to [0, limit]. Done in floating
// point first so that a negative, huge or NaN age can never index outside
// the samples.
std::int64_t samplesForAge(double age, double sampleRate, std::int64_t limit)
{
    const double samples = age * sampleRate;
    if (!(samples > 0)) {
        return 0;
    }
    if (samples >= double(limit)) {
        return limit;
    }
    return std::int64_t(samples);
}

std::int64_t ringCapacity(double sampleRate, double seconds)
{
    const double product = seconds * sampleRate;
    if (!std::isfinite(product) || product >= double(std::numeric_limits<std::int64_t>::max())) {
        throw std::invalid_argument("RollingAudio: seconds × sample rate must be a finite sample count");
    }
    return std::max<std::int64_t>(std::int64_t(product), 1);
}

} // namespace

RollingAudio::RollingAudio(double sampleRate, double seconds)
    : m_sampleRate(sampleRate)
    , m_samples(std::size_t(ringCapacity(sampleRate, seconds)), 0.0f)
{
}

std::int64_t RollingAudio::written() const
{
    std::lock_guard guard(m_lock);
    return m_written;
}

void RollingAudio::append(std::span<const float> samples)
{
    std::lock_guard guard(m_lock);
    const std::int64_t capacity = this->capacity();
    std::span<const float> rest = samples;
    while (!rest.empty()) {
        const auto stretch = std::min<std::size_t>(rest.size(), std::size_t(capacity - m_writeIndex));
        std::copy_n(rest.begin(), stretch, m_samples.begin() + m_writeIndex);
        m_writeIndex = (m_writeIndex + std::int64_t(stretch)) % capacity;
        rest = rest.subspan(stretch);
    }
    m_written += std::int64_t(samples.size());
}

std::vector<float> RollingAudio::range(double fromAge, double toAge) const
{
    const std::int64_t from = samplesForAge(fromAge, m_sampleRate, capacity());
    const std::int64_t to = samplesForAge(toAge, m_sampleRate, capacity());
    const std::int64_t older = std::max(from, to);
    const std::int64_t newer = std::min(from, to);
    return unwrapped(older, older - newer);
}

RollingAudio::Snapshot RollingAudio::snapshot(double seconds) const
{
    const std::int64_t count = samplesForAge(seconds, m_sampleRate, capacity());
    return Snapshot {unwrapped(count, count), m_sampleRate};
}

// end ≤ capacity and length ≤ end. The capture thread's append waits for the
// same lock, so the copy's memory is taken before it and only copied into
// while it is held.
std::vector<float> RollingAudio::unwrapped(std::int64_t end, std::int64_t length) const
{
    if (length < 1) {
        return {};
    }
    std::vector<float> result;
    result.reserve(std::size_t(length));
    const std::int64_t capacity = this->capacity();
    std::lock_guard guard(m_lock);
    const std::int64_t start = (m_writeIndex - end + capacity) % capacity;
    const std::int64_t firstStretch = std::min(length, capacity - start);
    result.insert(result.end(), m_samples.begin() + start, m_samples.begin() + start + firstStretch);
    result.insert(result.end(), m_samples.begin(), m_samples.begin() + (length - firstStretch));
    return result;
}

std::vector<float> RollingAudio::Snapshot::range(double fromAge, double toAge) const
{
    const auto count = std::int64_t(samples.size());
    const std::int64_t from = samplesForAge(fromAge, sampleRate, count);
    const std::int64_t to = samplesForAge(toAge, sampleRate, count);
    const std::int64_t older = std::max(from, to);
    const std::int64_t newer = std::min(from, to);
    return {samples.begin() + (count - older), samples.begin() + (count - newer)};
}

double RollingAudio::levelDbFs(std::span<const float> samples)
{
    if (samples.empty()) {
        return -std::numeric_limits<double>::infinity();
    }
    double sumOfSquares = 0;
    for (const float sample : samples) {
        const double widened = sample;
        sumOfSquares += widened * widened;
    }
    const double meanSquare = sumOfSquares / double(samples.size());
    if (!(meanSquare > 0)) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(std::sqrt(meanSquare));
}
