/*
 * Reads a packet's length from its header, remembers the latest valid one, and rounds each loss
 * estimate to a multiple of it.
 */
#include "platform/livekit/LostPacketLength.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMicrosecond = 1'000;

// A frame's length by the packet's configuration (its top five bits): SILK
// at 10, 20, 40 and 60 ms; hybrid at 10 and 20; CELT at 2.5, 5, 10 and 20.
qint64 frameLength(int configuration)
{
    if (configuration < 12) {
        constexpr qint64 silk[] = {10'000, 20'000, 40'000, 60'000};
        return silk[configuration % 4] * kMicrosecond;
    }
    if (configuration < 16) {
        return (configuration % 2 == 0 ? 10'000 : 20'000) * kMicrosecond;
    }
    constexpr qint64 celt[] = {2'500, 5'000, 10'000, 20'000};
    // First byte 0xfc is configuration 31, remainder 3: 20 ms.
    return celt[configuration % 4] * kMicrosecond;
}

} // namespace

std::optional<qint64> LostPacketLength::ofPacket(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return std::nullopt;
    }
    const std::uint8_t tableOfContents = data[0];
    int frames = 0;
    switch (tableOfContents & 0x3) {
    case 0: frames = 1; break;
    case 1:
    case 2: frames = 2; break;
    default:
        if (size < 2) {
            return std::nullopt;
        }
        // A count of zero makes the length zero, which is refused below.
        frames = data[1] & 0x3f;
        break;
    }
    const qint64 length = frames * frameLength(tableOfContents >> 3);
    // A packet holds at most 120 ms.
    if (length == 0 || length > 120'000 * kMicrosecond) {
        return std::nullopt;
    }
    return length;
}

void LostPacketLength::notePacket(const std::uint8_t *data, std::size_t size)
{
    // An unreadable packet leaves the former length, so m_packet is never zero and can be divided
    // by.
    if (const std::optional<qint64> length = ofPacket(data, size)) {
        m_packet = *length;
    }
}

qint64 LostPacketLength::wholePackets(std::optional<qint64> estimate) const
{
    // Read once, so that dividing and multiplying use the same length. With 20 ms packets, 50 ms
    // rounds to 3 packets, 60 ms; 0 ms still gives one.
    const qint64 packet = m_packet;
    const qint64 packets = estimate ? std::llround(double(*estimate) / double(packet)) : 1;
    return std::max<qint64>(packets, 1) * packet;
}
