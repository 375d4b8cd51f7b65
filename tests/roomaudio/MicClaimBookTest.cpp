/*
 * Pins down who holds the microphone among scored claims, and which audio mode follows from the
 * outputs of people sharing a room. Claims are recorded with a time, and holder(now) drops stale
 * ones, picks the winner and remembers it as the incumbent. The order of calls therefore matters:
 * asking for the holder between two claims changes how the second is judged. The policy test at
 * the end keeps no state and runs through a table.
 */
#include "roomaudio/MicClaimBook.h"
#include "roomaudio/RoomAudioPolicy.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

// Time is passed in explicitly, so the ages below are exact and nothing waits.
const MicClaimBook::Clock::time_point kNow {std::chrono::hours(500)};
const QString a = QStringLiteral("a");
const QString b = QStringLiteral("b");

class MicClaimBookTest : public ::testing::Test
{
protected:
    // A claim made `age` before now.
    void claim(const QString &identity, double score, milliseconds age = milliseconds(100))
    {
        // A negative age dates the claim after kNow.
        book.record(identity, score, kNow - age);
    }

    MicClaimBook book;
};

TEST_F(MicClaimBookTest, AHolderKeepsTheMicrophoneUntilARivalIsAQuarterStronger)
{
    claim(a, 0.5);
    claim(b, 0.6);
    // Nobody holds yet, so the higher score wins without any margin; this call makes b the
    // incumbent.
    EXPECT_EQ(book.holder(kNow), b);
    EXPECT_EQ(book.incumbent(), b);

    // The bar is 0.6 × 1.25 = 0.75: 0.74 falls short, and reaching 0.75 is enough.
    claim(a, 0.74);
    EXPECT_EQ(book.holder(kNow), b);
    claim(a, 0.75);
    EXPECT_EQ(book.holder(kNow), a);
}

TEST_F(MicClaimBookTest, EqualScoresGoToTheSmallerIdentityUnlessTheOtherHolds)
{
    claim(b, 0.4);
    claim(a, 0.4);
    EXPECT_EQ(book.holder(kNow), a);

    MicClaimBook held;
    held.record(b, 0.4, kNow);
    // This call makes b the incumbent before a claims. An equal 0.4 then stays below the 0.5 that
    // a would need, so the order of names no longer counts.
    EXPECT_EQ(held.holder(kNow), b);
    held.record(a, 0.4, kNow);
    EXPECT_EQ(held.holder(kNow), b);
}

TEST_F(MicClaimBookTest, AnIncumbentAtZeroLosesToAnyone)
{
    claim(a, 0);
    EXPECT_EQ(book.holder(kNow), a);
    // A quarter more than zero is still zero, so the smallest positive score takes over.
    claim(b, 0.01);
    EXPECT_EQ(book.holder(kNow), b);
}

TEST_F(MicClaimBookTest, StaleClaimsLeaveTheBook)
{
    claim(b, 0.9);
    EXPECT_EQ(book.holder(kNow), b);

    // The incumbent's last claim is 0.71 s old: the weakest fresh claim takes over.
    claim(b, 0.9, milliseconds(710));
    // At 700 ms a claim still counts, at 710 ms it does not. The older claim of b just recorded
    // replaced its fresher one, as a book keeps the claim recorded last for an identity.
    claim(a, 0.1, milliseconds(700));
    EXPECT_EQ(book.holder(kNow), a);
    EXPECT_EQ(book.claims().count(b), 0u);
    EXPECT_EQ(book.claims().count(a), 1u);

    // A claim dated after now is fresh, and this one is too weak to take over.
    claim(b, 0.12, milliseconds(-50));
    // To take over, b would need 0.1 × 1.25 = 0.125 and has 0.12.
    EXPECT_EQ(book.holder(kNow), a);

    // One second on, the claim of a is 1700 ms old and that of b 950 ms, so both leave and the
    // incumbent goes with them.
    EXPECT_EQ(book.holder(kNow + milliseconds(1000)), std::nullopt);
    EXPECT_TRUE(book.claims().empty());
    EXPECT_EQ(book.incumbent(), std::nullopt);
}

TEST_F(MicClaimBookTest, WithdrawingTheIncumbentLeavesTheFloorOpen)
{
    claim(a, 0.8);
    claim(b, 0.3);
    EXPECT_EQ(book.holder(kNow), a);
    book.withdraw(a);
    EXPECT_EQ(book.incumbent(), std::nullopt);
    // Against the incumbent b would have needed 0.8 × 1.25 = 1.0; with the floor open, 0.3 will
    // do.
    EXPECT_EQ(book.holder(kNow), b);
}

TEST(RoomAudioPolicy, DerivesTheModeFromWhoWearsAHeadset)
{
    using Kind = OutputDeviceKind;
    const QSet<QString> none;
    const QSet<QString> pair {QStringLiteral("p2"), QStringLiteral("p3")};
    const QHash<QString, Kind> bothHeadsets {{QStringLiteral("p2"), Kind::headset},
                                             {QStringLiteral("p3"), Kind::headset}};
    // p3 is in the room but has no entry, and p9 has a headset but is not in the room: a count of
    // headsets alone would wrongly match.
    const QHash<QString, Kind> oneSilent {{QStringLiteral("p2"), Kind::headset}, {QStringLiteral("p9"), Kind::headset}};
    const QHash<QString, Kind> oneOnSpeakers {{QStringLiteral("p2"), Kind::headset},
                                              {QStringLiteral("p3"), Kind::speakers}};
    // With nobody co-located the outputs do not matter. Otherwise this device and each neighbour
    // must be known to wear a headset for crosstalkOnly; one loudspeaker or one unknown output
    // makes it highRisk.
    const struct
    {
        const char *name;
        QSet<QString> coLocated;
        Kind local;
        QHash<QString, Kind> peers;
        RoomAudioMode mode;
    } cases[] = {
        {"alone on speakers", none, Kind::speakers, {}, RoomAudioMode::idle},
        {"alone, outputs known elsewhere", none, Kind::headset, bothHeadsets, RoomAudioMode::idle},
        {"this device unknown", pair, Kind::unknown, bothHeadsets, RoomAudioMode::highRisk},
        {"this device on speakers", pair, Kind::speakers, bothHeadsets, RoomAudioMode::highRisk},
        {"everyone on a headset", pair, Kind::headset, bothHeadsets, RoomAudioMode::crosstalkOnly},
        {"a neighbour never announced", pair, Kind::headset, oneSilent, RoomAudioMode::highRisk},
        {"a neighbour on speakers", pair, Kind::headset, oneOnSpeakers, RoomAudioMode::highRisk},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RoomAudioPolicy::deriveMode(c.coLocated, c.local, c.peers), c.mode) << c.name;
    }
}

} // namespace
