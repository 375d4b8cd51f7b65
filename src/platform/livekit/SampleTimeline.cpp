#include "platform/livekit/SampleTimeline.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kSecond = 1'000'000'000;

// Three samples at 48 kHz last a whole number of nanoseconds, so an origin
// on that grid converts to a whole number of samples.
qint64 onSampleGrid(qint64 time, int sampleRate)
{
    const qint64 grid = sampleRate == 48'000 ? 62'500 : 1;
    return time / grid * grid;
}

} // namespace

SampleTimeline::SampleTimeline(int sampleRate, int frameSamples, qint64 stallBound)
    : m_sampleRate(sampleRate)
    , m_frameSamples(frameSamples)
    , m_stallBound(stallBound)
{
}

qint64 SampleTimeline::durationOf(qint64 samples) const
{
    return (samples * kSecond + m_sampleRate - 1) / m_sampleRate;
}

qint64 SampleTimeline::stamp(qint64 pushedAt, qint64 samples)
{
    if (!m_started) {
        // The first chunk was captured over the time just before its push.
        m_started = true;
        m_origin = onSampleGrid(std::max<qint64>(pushedAt - durationOf(samples), 0), m_sampleRate);
        m_samples = 0;
    }
    const qint64 behind = pushedAt - (m_origin + durationOf(m_samples + samples));
    if (behind > m_stallBound) {
        const qint64 frame = durationOf(m_frameSamples);
        const qint64 missedFrames = qint64(std::llround(double(behind) / double(frame)));
        m_samples += missedFrames * m_frameSamples;
    }
    const qint64 start = m_origin + durationOf(m_samples);
    m_samples += samples;
    return start;
}
