/*
 * Sums squares per chunk, so old sound leaves in whole chunks, and rms reads the finished level
 * without the mutex.
 */
#include "platform/localmedia/AudioLevel.h"

#include <QMutexLocker>

#include <cmath>

AudioLevel::AudioLevel(int window)
    : m_window(window)
{
}

void AudioLevel::add(const std::int16_t *samples, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double sample = samples[i] / 32768.0;
        sum += sample * sample;
    }
    QMutexLocker lock(&m_mutex);
    m_chunks.push_back(Chunk {sum, count});
    m_sumOfSquares += sum;
    m_count += count;
    // With a window of 960 and chunks of 480, the third chunk drops the first.
    while (m_chunks.size() > 1 && m_count - m_chunks.front().count >= m_window) {
        m_sumOfSquares -= m_chunks.front().sumOfSquares;
        m_count -= m_chunks.front().count;
        m_chunks.pop_front();
    }
    // Rounding in the subtractions can leave the sum just below zero, where sqrt gives NaN.
    m_rms = m_count == 0 ? 0.0 : std::sqrt(std::max(0.0, m_sumOfSquares) / m_count);
}

double AudioLevel::rms() const
{
    return m_rms.load();
}
