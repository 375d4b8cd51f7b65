#include "platform/livekit/SctpHandshakeCopies.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PacketCase
{
    const char *what;
    std::vector<std::uint8_t> bytes;
    bool isHandshake;
};

// A packet from port 5000 to 5000 under a verification tag and checksum,
// with one chunk of this type, its flags and length.
std::vector<std::uint8_t> packetWith(std::uint8_t chunkType, std::vector<std::uint8_t> value = {})
{
    std::vector<std::uint8_t> packet {0x13, 0x88, 0x13, 0x88, 0,         0, 0, 7,
                                      0xde, 0xad, 0xbe, 0xef, chunkType, 0, 0, std::uint8_t(4 + value.size())};
    packet.insert(packet.end(), value.begin(), value.end());
    return packet;
}

} // namespace

// What the data channels' encoder sends: only the association's handshake
// goes out twice, never data, acknowledgements or the association's end.
TEST(SctpHandshakeCopiesTest, OnlyTheAssociationsHandshakeIsSentTwice)
{
    const PacketCase cases[] = {
        {"an INIT", packetWith(1, std::vector<std::uint8_t>(16, 1)), true},
        {"an INIT ACK", packetWith(2, std::vector<std::uint8_t>(16, 2)), true},
        {"a COOKIE ECHO (a data channel's opening may follow it)", packetWith(10, {9, 9, 9, 9}), true},
        {"a COOKIE ACK", packetWith(11), true},
        {"data", packetWith(0, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 51}), false},
        {"an acknowledgement", packetWith(3, {0, 0, 0, 1}), false},
        {"a heartbeat", packetWith(4), false},
        {"an abort", packetWith(6), false},
        {"a shutdown", packetWith(7), false},
        {"a forward TSN", packetWith(192), false},
        {"a common header alone", {0x13, 0x88, 0x13, 0x88, 0, 0, 0, 7, 0xde, 0xad, 0xbe, 0xef}, false},
        {"a chunk header cut short", {0x13, 0x88, 0x13, 0x88, 0, 0, 0, 7, 0xde, 0xad, 0xbe, 0xef, 1, 0}, false},
        {"nothing", {}, false},
    };
    for (const PacketCase &c : cases) {
        EXPECT_EQ(SctpHandshakeCopies::isHandshake(c.bytes.data(), c.bytes.size()), c.isHandshake) << c.what;
    }
}
