// The packets a server's NACK asks for again.
#include "platform/livekit/NackEntries.h"

#include <QByteArray>

#include <gtest/gtest.h>

TEST(NackEntriesTest, EachEntryAsksForItsNumberAndThoseItsMaskNames)
{
    struct Case
    {
        const char *what;
        QByteArray entries;
        QList<quint16> asked;
    };
    // An entry is a 16-bit number and a 16-bit mask, high byte first; mask bit i asks for number +
    // i + 1. So 04d2 8001 asks for 1234, then by bits 0 and 15 for 1235 and 1250.
    const QList<Case> cases {
        {"none", {}, {}},
        {"one packet", QByteArray::fromHex("04d20000"), {1234}},
        {"the mask's first and last bits", QByteArray::fromHex("04d28001"), {1234, 1235, 1250}},
        {"numbers that wrap", QByteArray::fromHex("fffe0003"), {65534, 65535, 0}},
        {"two entries", QByteArray::fromHex("000a0000000c0002"), {10, 12, 14}},
        {"a trailing part of an entry", QByteArray::fromHex("000a0000000c00"), {10}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nackedSequences(c.entries), c.asked) << c.what;
    }
}
