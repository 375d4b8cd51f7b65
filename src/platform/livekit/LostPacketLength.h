#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

// How much sound a lost Opus packet held. The jitter buffer tells of a lost
// packet with a length it estimates from arrival times, which on a busy
// computer, or after packets that came in a bunch, is anything from nothing
// to several packets; the decoder conceals exactly what it is told, so the
// stream's sound fell short of its time and the playout ran dry. A lost
// packet lasts as long as the packets around it: the estimate is rounded to
// whole packets, at least one.
//
// Times in nanoseconds. Packets are noted and estimates rounded on the
// decoder's streaming thread; the length is kept atomic all the same.
class LostPacketLength
{
public:
    // The sound one Opus packet holds, read from its first bytes (the table
    // of contents of RFC 6716, 3.1); none for what is not an Opus packet.
    static std::optional<qint64> ofPacket(const std::uint8_t *data, std::size_t size);

    // A packet the decoder received: the length of the next lost ones.
    void notePacket(const std::uint8_t *data, std::size_t size);
    // What the decoder should conceal for a loss estimated at estimate (none
    // when the jitter buffer gave no length).
    qint64 wholePackets(std::optional<qint64> estimate) const;

private:
    // WebRTC's usual packet until a packet says otherwise.
    std::atomic<qint64> m_packet = 20'000'000;
};
