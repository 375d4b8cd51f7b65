#include "platform/localmedia/PlayoutPlacement.h"

#include <utility>

namespace {

// Clock jitter within this moves nothing; beyond it the stream's shift
// follows the playout's clock, so that drift never builds up to a gap.
constexpr qint64 kDrift = 10'000'000;
// Longer than the few packets a decoder hands over at once: the concealment
// of sound lost over a while.
constexpr quint64 kLongChunk = 100'000'000;

} // namespace

PlayoutPlacement::Chunk PlayoutPlacement::place(quint64 now, quint64 duration, std::optional<qint64> dueIn)
{
    if (duration == 0) {
        return {};
    }
    if (!dueIn) {
        return untimed(now, duration);
    }
    if (!m_hasShift) {
        m_hasShift = true;
        m_shift = qint64(kLead) - *dueIn;
        m_justResumed = true;
        return played(now + kLead, duration, 0, true);
    }
    const qint64 dueAt = qint64(now) + *dueIn + m_shift;
    const bool justResumed = std::exchange(m_justResumed, false);
    // A stand-in keeps a stream only just ahead of the mix: a stream it
    // carried on has not run dry, until its sound is ahead of now again.
    if (m_isContinued && m_playsUntil + kTolerance >= now) {
        const Chunk chunk = dueAt < qint64(m_playsUntil) ? afterContinuation(duration, dueAt)
                                                         : follow(now, duration, dueAt, justResumed);
        m_isContinued = m_playsUntil < now;
        return chunk;
    }
    m_isContinued = false;
    return m_playsUntil < now ? resume(now, duration, dueAt) : follow(now, duration, dueAt, justResumed);
}

quint64 PlayoutPlacement::continueFor(quint64 duration)
{
    const quint64 start = m_playsUntil;
    m_playsUntil += duration;
    m_isContinued = true;
    return start;
}

// Late sound after its stand-in plays on from where the stand-in ends, and
// the stream's shift with it: none of the real sound is lost, and the delay
// the hold-up added is given up at the stream's next pause, as after any
// stream that ran dry.
PlayoutPlacement::Chunk PlayoutPlacement::afterContinuation(quint64 duration, qint64 dueAt)
{
    m_shift += qint64(m_playsUntil) - dueAt;
    return played(m_playsUntil, duration, 0, false);
}

PlayoutPlacement::Chunk PlayoutPlacement::untimed(quint64 now, quint64 duration)
{
    if (m_playsUntil < now) {
        return played(now + kLead, duration, 0, true);
    }
    if (m_playsUntil > now + kMostAhead) {
        return {};
    }
    return played(m_playsUntil, duration, 0, false);
}

// A stream that ran dry (a silent talker, an outage, a path whose delay
// grew) goes on just ahead of now, and its shift with it: a pause is where
// the playout gives up the latency a burst of sound left behind, or takes on
// the delay the path now has. Only a long chunk long past (the concealment
// of an outage) is cut, to what is still to come.
PlayoutPlacement::Chunk PlayoutPlacement::resume(quint64 now, quint64 duration, qint64 dueAt)
{
    const qint64 earliest = qint64(now + kLead);
    const qint64 late = earliest - dueAt;
    if (late <= kTolerance || duration <= kLongChunk) {
        m_shift += late;
        m_justResumed = true;
        return played(quint64(earliest), duration, 0, true);
    }
    if (quint64(late) >= duration) {
        return {};
    }
    return played(quint64(earliest), duration, quint64(late), true);
}

// A chunk right after the one that resumed the stream takes that one's time
// for no more than a guess: a silent talker's encoder sends a packet now and
// then, stamped long before it comes, and the speech right after it would
// otherwise wait for a gap that was never missing sound.
PlayoutPlacement::Chunk PlayoutPlacement::follow(quint64 now, quint64 duration, qint64 dueAt, bool justResumed)
{
    const qint64 deviation = dueAt - qint64(m_playsUntil);
    if (deviation > kTolerance) {
        if (justResumed || dueAt > qint64(now + kMostAhead)) {
            // The stream's times jumped ahead: it goes on back to back.
            m_shift -= deviation;
            return played(m_playsUntil, duration, 0, false);
        }
        // Sound is missing before it, and is heard as the silence it is.
        return played(quint64(dueAt), duration, 0, true);
    }
    if (deviation < -kTolerance) {
        const quint64 passed = quint64(-deviation);
        if (passed >= duration) {
            return {};
        }
        return played(m_playsUntil, duration, passed, false);
    }
    if (m_playsUntil > now + kMostAhead) {
        return {};
    }
    if (deviation > kDrift || deviation < -kDrift) {
        m_shift -= deviation;
    }
    return played(m_playsUntil, duration, 0, false);
}

PlayoutPlacement::Chunk PlayoutPlacement::played(quint64 start, quint64 duration, quint64 skip, bool isDiscontinuous)
{
    m_playsUntil = start + (duration - skip);
    return {.isPlayed = true, .start = start, .skip = skip, .isDiscontinuous = isDiscontinuous};
}
