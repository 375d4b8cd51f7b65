#include "platform/livekit/SoundConcealment.h"

namespace {

// A chunk's start differs from its gap's by the decoder's rounding.
constexpr qint64 kTimeTolerance = 1'000'000;
// Below this level the stream is quiet, and whatever the decoder made of a
// lost packet is as good.
constexpr double kQuietLevel = 100.0;
// Gaps noted but never decoded are forgotten beyond this many.
constexpr std::size_t kMostGaps = 64;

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
        m_continuation.fill(samples, count);
        return;
    }
    m_continuation.crossfadeInto(samples, count);
    m_continuation.remember(samples, count);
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
    const double streamLevel = m_continuation.recentLevel();
    if (!m_continuation.knowsTheSound() || streamLevel < kQuietLevel) {
        return true;
    }
    return SoundContinuation::levelOf(samples, count) >= streamLevel / 2;
}
