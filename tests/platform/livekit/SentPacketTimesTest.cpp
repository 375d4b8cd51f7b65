// The time a packet we send reaches the ICE sender, which the server's
// transport-wide feedback is read against: on a busy computer packets wait
// inside it after GStreamer's RTP session numbered them, and that wait is not
// the path's.
#include "platform/livekit/SentPacketTimes.h"
#include "platform/livekit/DelayBasedBandwidth.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

namespace {

constexpr int kNumberId = 3;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray packet;
    for (const int value : values) {
        packet.append(char(value));
    }
    return packet;
}

// An RTP packet of payload type 96 with these CSRCs and header extension
// (profile, then the elements, padded to whole words), and a few bytes of
// payload.
QByteArray rtpPacket(int csrcs, quint16 profile, const QByteArray &elements)
{
    QByteArray packet = bytes({0x90 | csrcs, 96, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
    packet.append(QByteArray(4 * csrcs, '\x01'));
    QByteArray padded = elements;
    while (padded.size() % 4 != 0) {
        padded.append('\0');
    }
    packet.append(bytes({profile >> 8, profile & 0xff, 0, int(padded.size() / 4)}));
    packet.append(padded);
    packet.append(QByteArray(20, '\x55'));
    return packet;
}

QByteArray numbered(quint16 number)
{
    return rtpPacket(0, 0xbede, bytes({(kNumberId << 4) | 1, number >> 8, number & 0xff}));
}

} // namespace

TEST(SentPacketTimesTest, ReadsTheTransportWideNumberOfMediaAlone)
{
    struct Case
    {
        const char *what;
        QByteArray packet;
        std::optional<quint16> number;
    };
    QByteArray noExtension = numbered(7);
    noExtension[0] = char(0x80);
    QByteArray overrun = rtpPacket(0, 0xbede, bytes({0x11, 0x7f, (kNumberId << 4) | 1, 0x12, 0x34}));
    overrun[15] = 1; // the extension says it is one word long, and its elements run past it
    const Case cases[] = {
        {"the number alone", numbered(0x1234), 0x1234},
        {"after the sound level and padding", rtpPacket(0, 0xbede, bytes({0x10, 0x7f, 0, 0, 0x31, 0xab, 0xcd})),
         0xabcd},
        {"in the two-byte form", rtpPacket(0, 0x1000, bytes({1, 1, 0x7f, 0, kNumberId, 2, 0x02, 0x01})), 0x0201},
        {"after two CSRCs", rtpPacket(2, 0xbede, bytes({0x31, 0x00, 0x09})), 9},
        {"another extension alone", rtpPacket(0, 0xbede, bytes({0x21, 0x00, 0x09})), std::nullopt},
        {"behind the one-byte form's end mark", rtpPacket(0, 0xbede, bytes({0xf0, 0x31, 0x00, 0x09})), std::nullopt},
        {"elements past the extension's length", overrun, std::nullopt},
        {"no extension", noExtension, std::nullopt},
        {"RTCP (a receiver report)", bytes({0x81, 201, 0, 7, 0, 0, 0, 1, 0x31, 0, 9, 0, 0, 0, 0, 0}), std::nullopt},
        {"a DTLS record", bytes({0x17, 0xfe, 0xfd, 0, 1, 0, 0, 0, 0, 0, 1, 0, 20, 0x90, 96, 0}), std::nullopt},
        {"cut short", numbered(5).left(14), std::nullopt},
    };
    for (const Case &entry : cases) {
        EXPECT_EQ(SentPacketTimes::transportWideNumber(entry.packet, kNumberId), entry.number) << entry.what;
    }
}

TEST(SentPacketTimesTest, GivesTheTimeAPacketReachedTheSenderAfterItWasNumbered)
{
    SentPacketTimes times;
    times.noteSent(numbered(10), kNumberId, 5'040ms);
    times.noteSent(numbered(11), kNumberId, 4'000ms);
    times.noteSent(numbered(12 + 4096), kNumberId, 5'050ms);
    times.noteSent(bytes({0x81, 201, 0, 1}), kNumberId, 5'060ms);

    EXPECT_EQ(times.sentAt(10, 5'000ms), nanoseconds(5'040ms)) << "waited 40 ms inside the computer";
    EXPECT_EQ(times.sentAt(11, 5'000ms), std::nullopt) << "seen before it was numbered: the number's last use";
    EXPECT_EQ(times.sentAt(12, 5'000ms), std::nullopt) << "another number kept in its place";
    EXPECT_EQ(times.sentAt(13, 5'000ms), std::nullopt) << "never seen";
}

// A computer whose cores are all busy hands the packets to the network
// slower than they are numbered for a second, then catches up, again and
// again; the path itself is wide and never queues. Read by when they reached
// the sender, the server's feedback tells of no full path and the rate keeps
// its ceiling; read by when they were numbered, the same packets seem to
// queue on the path and cut it.
TEST(SentPacketTimesTest, PacketsLateInsideABusyComputerDoNotCutTheRate)
{
    constexpr double kCeiling = 1'200'000;
    constexpr int kPacketBytes = 1200;
    constexpr auto kFeedbackInterval = 100ms;
    SentPacketTimes times;
    DelayBasedBandwidth byNumbering(kCeiling);
    DelayBasedBandwidth bySending(kCeiling);
    std::mt19937 random {3};
    std::uniform_int_distribution<int> jitter(0, 2000);
    microseconds now {0};
    microseconds senderFreeAt {0};
    quint16 number = 0;
    double lowestByNumbering = kCeiling;
    double lowestBySending = kCeiling;
    for (int interval = 0; interval < 300; ++interval) {
        // Both are sent the same packets at the rate read by sending.
        const int count = int(bySending.estimate() * 0.1 / (kPacketBytes * 8));
        const microseconds gap = microseconds(kFeedbackInterval) / count;
        QList<TransportPacket> numberedFeedback;
        QList<TransportPacket> sentFeedback;
        for (int i = 0; i < count; ++i, now += gap, ++number) {
            const bool busy = (now / 1s) % 2 == 0;
            const microseconds sentAt = std::max(now, senderFreeAt);
            senderFreeAt = sentAt + (busy ? gap * 3 / 2 : 100us);
            times.noteSent(numbered(number), kNumberId, sentAt);
            const microseconds arrivedAt = sentAt + 20ms + microseconds(jitter(random));
            numberedFeedback.append({.sentAt = now, .arrivedAt = arrivedAt, .size = kPacketBytes});
            const nanoseconds sent = times.sentAt(number, now).value_or(now);
            sentFeedback.append({.sentAt = std::chrono::duration_cast<microseconds>(sent),
                                 .arrivedAt = arrivedAt,
                                 .size = kPacketBytes});
        }
        byNumbering.onFeedback(numberedFeedback, kCeiling);
        bySending.onFeedback(sentFeedback, kCeiling);
        lowestByNumbering = std::min(lowestByNumbering, byNumbering.estimate());
        lowestBySending = std::min(lowestBySending, bySending.estimate());
    }
    EXPECT_EQ(lowestBySending, kCeiling);
    EXPECT_LT(lowestByNumbering, 0.9 * kCeiling) << "the same packets read by when they were numbered";
}
