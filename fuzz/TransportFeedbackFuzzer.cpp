// The server's transport-wide feedback as the send estimate takes it: packets
// whose send and arrival times, sizes and losses the server's reports decide,
// in messages of any length. Each 8 bytes is one packet: the gap since the
// previous one was sent (µs), its arrival's offset from a fixed delay (signed,
// in 10 µs steps), its size, and a byte whose low bit loses it and whose next
// bit ends the message after it. The estimate stays a rate within its bounds.
#include "FuzzCheck.h"

#include "platform/livekit/DelayBasedBandwidth.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr double kCeiling = 2'000'000;
    DelayBasedBandwidth bandwidth(kCeiling);
    QList<TransportPacket> message;
    std::chrono::microseconds sentAt {0};
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint8_t *packet = data + at;
        sentAt += std::chrono::microseconds(packet[0] | packet[1] << 8);
        const auto offset = std::int16_t(std::uint16_t(packet[2] | packet[3] << 8));
        TransportPacket read {.sentAt = sentAt, .arrivedAt = std::nullopt, .size = packet[4] | packet[5] << 8};
        if (!(packet[6] & 1)) {
            read.arrivedAt = sentAt + std::chrono::milliseconds(50) + std::chrono::microseconds(offset * 10);
        }
        message.append(read);
        if (packet[6] & 2 || at + 16 > size) {
            bandwidth.onFeedback(message, kCeiling);
            message.clear();
            FUZZ_CHECK(std::isfinite(bandwidth.estimate()));
            FUZZ_CHECK(bandwidth.estimate() > 0 && bandwidth.estimate() <= kCeiling);
        }
    }
    return 0;
}
