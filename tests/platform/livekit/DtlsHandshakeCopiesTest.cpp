#include "platform/livekit/DtlsHandshakeCopies.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct DatagramCase
{
    const char *what;
    std::vector<std::uint8_t> bytes;
    bool isHandshake;
};

} // namespace

// What leaves an ICE transport: only the plaintext records of a DTLS
// handshake are sent twice, never media, connectivity checks or encrypted
// records.
TEST(DtlsHandshakeCopiesTest, OnlyTheHandshakesPlainRecordsAreSentTwice)
{
    const DatagramCase cases[] = {
        {"a client hello", {22, 0xfe, 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 1}, true},
        {"a server flight in DTLS 1.0", {22, 0xfe, 0xff, 0, 0, 0, 0, 0, 0, 0, 1}, true},
        {"the switch to the agreed keys", {20, 0xfe, 0xfd, 0, 0, 0, 0, 0, 0, 0, 5, 0, 1, 1}, true},
        {"an encrypted finished message (epoch 1)", {22, 0xfe, 0xfd, 0, 1, 0, 0, 0, 0, 0, 0}, false},
        {"data channel data", {23, 0xfe, 0xfd, 0, 1, 0, 0, 0, 0, 0, 9}, false},
        {"an alert", {21, 0xfe, 0xfd, 0, 0, 0, 0, 0, 0, 0, 2}, false},
        {"a TLS record, not DTLS", {22, 0x03, 0x03, 0, 0, 0x40}, false},
        {"an SRTP packet", {0x80, 0x60, 0x12, 0x34, 0, 0, 0, 1}, false},
        {"a STUN binding request", {0x00, 0x01, 0x00, 0x2c, 0x21, 0x12, 0xa4, 0x42}, false},
        {"a record cut before its epoch", {22, 0xfe, 0xfd, 0}, false},
        {"nothing", {}, false},
    };
    for (const DatagramCase &c : cases) {
        EXPECT_EQ(DtlsHandshakeCopies::isHandshake(c.bytes.data(), c.bytes.size()), c.isHandshake) << c.what;
    }
}
