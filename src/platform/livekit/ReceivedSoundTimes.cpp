/*
 * Each packet's stamp, less the jump held in m_jumped, is compared with the time predicted from
 * the last in-order packet and the RTP ticks since; the difference grows or shrinks m_jumped,
 * which shifts losses too.
 */
#include "platform/livekit/ReceivedSoundTimes.h"

#include <algorithm>

ReceivedSoundTimes::ReceivedSoundTimes(int clockRate)
    : m_clockRate(std::max(clockRate, 1))
{
}

quint64 ReceivedSoundTimes::packet(std::uint32_t rtpTimestamp, quint64 time)
{
    qint64 played = qint64(time) - m_jumped;
    if (!m_started) {
        m_started = true;
        m_lastTimestamp = rtpTimestamp;
        m_lastTime = played;
        return time;
    }
    // Read as signed, the difference survives the 32-bit wrap: 0xFFFFFFFF to 959 is 960 ticks.
    const auto elapsedTicks = qint64(std::int32_t(rtpTimestamp - m_lastTimestamp));
    if (elapsedTicks < 0) {
        return quint64(std::max<qint64>(played, 0)); // an older packet, resent: it goes where it was
    }
    const qint64 expected = m_lastTime + elapsedTicks * 1'000'000'000 / m_clockRate;
    if (played > expected + kJump) {
        // At 48 kHz, 960 ticks after time 0, a stamp of 120 ms is expected at 20, so m_jumped
        // becomes 100 ms.
        m_jumped += played - expected;
        played = expected;
    } else if (played < expected && m_jumped > 0) {
        // If the next stamp, 960 ticks on, is 40 ms, played is -60 against 40, and all 100 are
        // given up.
        const qint64 givenUp = std::min(m_jumped, expected - played);
        m_jumped -= givenUp;
        played += givenUp;
    }
    m_lastTimestamp = rtpTimestamp;
    m_lastTime = played;
    return quint64(std::max<qint64>(played, 0));
}

quint64 ReceivedSoundTimes::loss(quint64 time) const
{
    return quint64(std::max<qint64>(qint64(time) - m_jumped, 0));
}
