#pragma once

#include <QtGlobal>

#include <cstdint>

// The times received sound is played by, kept to the sender's own count of
// samples. The jitter buffer stamps each packet from when packets arrive,
// and a packet that comes later than its latency allows (a narrowing path
// whose queue fills) makes it start its times again from that arrival: the
// stamps jump ahead of the sound by the delay, the playout takes the jump
// for missing sound, and the listener hears that much silence where nothing
// was lost. A jump the RTP timestamps do not make is taken back here, and
// given up again as the jitter buffer's times fall back, so that the times
// never drift from the jitter buffer's for longer than a jump lasts. A real
// pause of the sender (its timestamps jump too) and lost packets (the
// jitter buffer tells of them) keep their place.
//
// Times in nanoseconds of the stream's running time; packets and losses are
// taken in order, on one streaming thread.
class ReceivedSoundTimes
{
public:
    // A stamp this much later than the sender's timestamps say is a jump.
    static constexpr qint64 kJump = 20'000'000;

    explicit ReceivedSoundTimes(int clockRate);

    // The time to play a packet the jitter buffer stamped time by.
    quint64 packet(std::uint32_t rtpTimestamp, quint64 time);
    // The time of a loss the jitter buffer stamped time.
    quint64 loss(quint64 time) const;

private:
    qint64 m_clockRate;
    bool m_started = false;
    std::uint32_t m_lastTimestamp = 0;
    qint64 m_lastTime = 0;
    // How far the jitter buffer's stamps have jumped ahead, and are taken back.
    qint64 m_jumped = 0;
};
