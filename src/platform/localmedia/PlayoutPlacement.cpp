#include "platform/localmedia/PlayoutPlacement.h"

#include <algorithm>
#include <utility>

namespace {

// Clock jitter within this moves nothing; beyond it the stream's shift
// follows the playout's clock, so that drift never builds up to a gap.
constexpr qint64 kDrift = 10'000'000;
// Longer than the few packets a decoder hands over at once: the concealment
// of sound lost over a while.
constexpr quint64 kLongChunk = 100'000'000;
// A stream that came late plays this much further ahead than it needed to
// have been on time: the next wait of a busy computer is rarely the same.
constexpr quint64 kLateMargin = 20'000'000;
// Silence this long is a talker's pause, where the playout may take on
// delay unheard; a shorter one is sound missing from the stream, which the
// delay would only lengthen.
constexpr quint64 kPause = 250'000'000;
// How long a stream runs without coming late before a pause gives back half
// of the lead it gained.
constexpr quint64 kSettling = 10'000'000'000;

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
        m_shift = qint64(m_lead) - *dueIn;
        m_justResumed = true;
        return played(now + m_lead, duration, 0, true);
    }
    const qint64 dueAt = qint64(now) + *dueIn + m_shift;
    const bool justResumed = std::exchange(m_justResumed, false);
    return m_playsUntil < now ? resume(now, duration, dueAt) : follow(now, duration, dueAt, justResumed);
}

PlayoutPlacement::Chunk PlayoutPlacement::untimed(quint64 now, quint64 duration)
{
    if (m_playsUntil < now) {
        return played(now + m_lead, duration, 0, true);
    }
    if (m_playsUntil > now + kMostAhead) {
        return {};
    }
    return played(m_playsUntil, duration, 0, false);
}

// A stream that ran dry (a silent talker, an outage, a path whose delay
// grew) goes on just ahead of now, and its shift with it: a pause is where
// the playout gives up the latency a burst of sound left behind, or takes on
// the delay the path now has, and a lead that sound coming late asked for. Only a long chunk long past (the concealment
// of an outage) is cut, to what is still to come. A short chunk whose place
// is where the stream ran dry is sound that came late, not a talker who
// paused.
PlayoutPlacement::Chunk PlayoutPlacement::resume(quint64 now, quint64 duration, qint64 dueAt)
{
    // Sound that came late goes on as soon as it can; the lead it gained is
    // for the next time the talker starts after a pause.
    const bool cameLate = duration <= kLongChunk && dueAt - qint64(m_playsUntil) <= kTolerance;
    if (cameLate) {
        comeLate(now);
    } else {
        settleLead(now);
    }
    const bool paused = !cameLate && now - m_playsUntil >= kPause;
    const qint64 earliest = qint64(now + (paused ? m_lead : kLead));
    // Sound missing from a stream that goes on keeps the stream's own time
    // while that is still to come: the delay it built up stays, for the
    // next wait.
    const bool keepsItsTime = !paused && dueAt > earliest && dueAt <= qint64(now + kMostLead);
    const qint64 start = keepsItsTime ? dueAt : earliest;
    const qint64 late = start - dueAt;
    if (late <= kTolerance || duration <= kLongChunk) {
        m_shift += late;
        // Only a stream moved to a new time guesses that time from this one
        // chunk; one that keeps its own time has nothing to guess.
        m_justResumed = !keepsItsTime;
        return played(quint64(start), duration, 0, true);
    }
    if (quint64(late) >= duration) {
        return {};
    }
    return played(quint64(start), duration, quint64(late), true);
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

// Had the stream played that much further ahead, its sound would have come
// in time.
void PlayoutPlacement::comeLate(quint64 now)
{
    m_lead = std::min(kMostLead, m_lead + (now - m_playsUntil) + kLateMargin);
    m_lateAt = now;
}

void PlayoutPlacement::settleLead(quint64 now)
{
    if (m_lead > kLead && now - m_lateAt >= kSettling) {
        m_lead = kLead + (m_lead - kLead) / 2;
        m_lateAt = now;
    }
}
