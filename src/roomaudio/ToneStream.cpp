/*
 * Queues float samples for an audio output that pulls them as bytes, filling any shortfall with
 * zeros.
 */
#include "roomaudio/ToneStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

ToneStream::ToneStream(std::size_t capacity)
    : m_capacity(capacity)
{
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void ToneStream::enqueue(const std::vector<float> &samples)
{
    std::lock_guard guard(m_lock);
    // A tone is queued whole or not at all, never cut.
    if (m_waiting.size() + samples.size() <= m_capacity) {
        m_waiting.insert(m_waiting.end(), samples.begin(), samples.end());
    }
}

qint64 ToneStream::bytesAvailable() const
{
    // Silence, when no tone waits, is always there to be read.
    return std::numeric_limits<qint64>::max();
}

qint64 ToneStream::readData(char *data, qint64 maxSize)
{
    // Rounds down to whole samples: 20 bytes ask for 5, and with 3 waiting the last 2 stay zero.
    const auto count = std::size_t(maxSize) / sizeof(float);
    std::vector<float> out(count, 0.0f);
    {
        std::lock_guard guard(m_lock);
        const std::size_t taken = std::min(count, m_waiting.size());
        std::copy_n(m_waiting.begin(), taken, out.begin());
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + std::ptrdiff_t(taken));
    }
    std::memcpy(data, out.data(), count * sizeof(float));
    return qint64(count * sizeof(float));
}
