/*
 * Builds RED payloads by hand and checks how readRedPacket splits them into older copies and a
 * primary. Headers come first, then the blocks' bytes in the same order. Payloads cut short must
 * give no packet at all rather than a partial one.
 */
#include "platform/livekit/RedPacket.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// Packs a copy's header into four bytes, high byte first: a set top bit, 7 bits of payload type,
// 14 of offset and 10 of length. For 111, 960 and 2 that is ef 0f 00 02. Larger values would spill
// into the neighbouring field.
QByteArray redHeader(int payloadType, quint32 timestampOffset, int length)
{
    const quint32 field = (quint32(0x80 | payloadType) << 24) | (timestampOffset << 10) | quint32(length);
    QByteArray bytes;
    for (const int shift : {24, 16, 8, 0}) {
        bytes.append(char(field >> shift));
    }
    return bytes;
}

QByteArray bytesOfBlock(const RedBlock &block)
{
    return QByteArray(reinterpret_cast<const char *>(block.data), block.size);
}

} // namespace

// The copies a RED packet carries, oldest first, each with how long before
// the packet's own timestamp it was taken, then the primary.
TEST(RedPacket, ReadsTheCopiesOldestFirstAndThenThePrimary)
{
    // The primary's header is one byte with the top bit clear and no length; its block is whatever
    // the copies leave.
    const QByteArray payload
        = redHeader(111, 1920, 3) + redHeader(111, 960, 2) + QByteArray(1, char(111)) + "old" + "ol" + "primary";
    const std::optional<RedPacket> packet
        = readRedPacket(reinterpret_cast<const uchar *>(payload.constData()), payload.size());
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->redundant.size(), 2);
    EXPECT_EQ(packet->redundant[0].timestampOffset, 1920u);
    EXPECT_EQ(bytesOfBlock(packet->redundant[0]), "old");
    EXPECT_EQ(packet->redundant[1].timestampOffset, 960u);
    EXPECT_EQ(bytesOfBlock(packet->redundant[1]), "ol");
    EXPECT_EQ(packet->primary.payloadType, 111);
    EXPECT_EQ(bytesOfBlock(packet->primary), "primary");
}

TEST(RedPacket, RefusesHeadersOrLengthsThatRunPastThePayload)
{
    // In turn: no bytes, a header cut to three of its four bytes, no primary header after a
    // copy's, and a copy of 20 bytes where five are left.
    const QByteArray cases[] = {
        QByteArray(),
        redHeader(111, 960, 2).left(3),
        redHeader(111, 960, 2),
        redHeader(111, 960, 20) + QByteArray(1, char(111)) + "short",
    };
    for (const QByteArray &payload : cases) {
        EXPECT_FALSE(readRedPacket(reinterpret_cast<const uchar *>(payload.constData()), payload.size()))
            << payload.toHex().toStdString();
    }
    const QByteArray primaryAlone = QByteArray(1, char(111));
    const std::optional<RedPacket> empty
        = readRedPacket(reinterpret_cast<const uchar *>(primaryAlone.constData()), primaryAlone.size());
    ASSERT_TRUE(empty) << "a primary of no bytes is a packet";
    EXPECT_TRUE(empty->redundant.isEmpty());
    EXPECT_EQ(empty->primary.size, 0);
}
