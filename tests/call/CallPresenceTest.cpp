/*
 * Tests how raised hands and reactions are read from message bytes, and how the store keeps them
 * per sender. A decoded payload is applied to the store together with the sender's identity, and
 * then shows up among the raised hands or the reactions. The store waits on a manual clock, so a
 * fade happens only when a test advances the time, and no test really sleeps.
 */
#include "call/CallPresenceStore.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// An absent expected value means that the bytes must be refused.
struct PayloadCase
{
    const char *name;
    QByteArray bytes;
    std::optional<PresencePayload> expected;
};

void PrintTo(const PayloadCase &param, std::ostream *out)
{
    *out << param.name;
}

class PresencePayloadDecoding : public ::testing::TestWithParam<PayloadCase>
{
};

TEST_P(PresencePayloadDecoding, ReadsHandsAndShortReactionsOnly)
{
    EXPECT_EQ(PresencePayload::decode(GetParam().bytes), GetParam().expected);
}

// The type is matched case-sensitively, "raised" must be a real boolean, and extra members are
// ignored. A reaction may be at most one visible character, however many code points it takes: the
// family is four people held together by three joiners and the flag is two letters, yet both pass,
// while two party poppers do not. An empty reaction is accepted too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresencePayloadDecoding,
    ::testing::Values(PayloadCase {"handUp", R"({"type":"hand","raised":true})", PresencePayload::hand(true)},
                      PayloadCase {"handDown", R"({"type":"hand","raised":false,"extra":1})",
                                   PresencePayload::hand(false)},
                      PayloadCase {"raisedAsText", R"({"type":"hand","raised":"true"})", std::nullopt},
                      PayloadCase {"raisedMissing", R"({"type":"hand"})", std::nullopt},
                      PayloadCase {"typeInOtherCase", R"({"type":"Hand","raised":true})", std::nullopt},
                      PayloadCase {"reaction", R"({"type":"reaction","emoji":"🎉"})", PresencePayload::reaction("🎉")},
                      PayloadCase {"familySequence", R"({"type":"reaction","emoji":"👨‍👩‍👧‍👦"})",
                                   PresencePayload::reaction("👨‍👩‍👧‍👦")},
                      PayloadCase {"flag", R"({"type":"reaction","emoji":"🇫🇷"})", PresencePayload::reaction("🇫🇷")},
                      PayloadCase {"emptyReaction", R"({"type":"reaction","emoji":""})", PresencePayload::reaction("")},
                      PayloadCase {"twoEmoji", R"({"type":"reaction","emoji":"🎉🎉"})", std::nullopt},
                      PayloadCase {"sentence", R"({"type":"reaction","emoji":"<b>look at me</b>"})", std::nullopt},
                      PayloadCase {"emojiAsNumber", R"({"type":"reaction","emoji":1})", std::nullopt},
                      PayloadCase {"chatMessage", R"({"type":"chat","id":"m1","body":"hi"})", std::nullopt},
                      PayloadCase {"array", R"([{"type":"hand","raised":true}])", std::nullopt},
                      PayloadCase {"notJson", "hand", std::nullopt}),
    [](const ::testing::TestParamInfo<PayloadCase> &info) { return std::string(info.param.name); });

TEST(PresencePayloadEncoding, RoundTrips)
{
    for (const PresencePayload &payload :
         {PresencePayload::hand(true), PresencePayload::hand(false), PresencePayload::reaction("👍")}) {
        // The decoded value is optional, so a payload that its own decoder refuses fails here as
        // well.
        EXPECT_EQ(PresencePayload::decode(payload.encoded()), payload);
    }
}

class CallPresenceStoreTest : public ::testing::Test
{
protected:
    // Runs while the store still exists and moves the clock far past the three seconds of a fade,
    // so that no fade is left waiting when the members are destroyed.
    void TearDown() override { marks.advance(1h); }

    // Must be declared before the store, whose initializer takes its sleep function from this
    // clock.
    ManualClock marks;
    CallPresenceStore store {marks.clock().sleep};
};

TEST_F(CallPresenceStoreTest, HandsStayUpUntilLowered)
{
    store.apply(PresencePayload::hand(true), "ann");
    store.apply(PresencePayload::hand(true), "bob");
    // An hour would end any reaction; a hand comes down only by a message from the same sender, so
    // "bob" remains.
    marks.advance(1h);
    store.apply(PresencePayload::hand(false), "ann");
    EXPECT_EQ(store.raisedHands(), QSet<QString> {"bob"});
}

TEST_F(CallPresenceStoreTest, AReactionFadesThreeSecondsAfterTheLatestOne)
{
    // The first reaction would fade at second 3. The second one, sent at second 2, replaces it and
    // lasts until second 5, so the checks fall at seconds 2, 3 and 5.
    store.apply(PresencePayload::reaction("👍"), "ann");
    marks.advance(2s);
    store.apply(PresencePayload::reaction("🎉"), "ann");
    EXPECT_EQ(store.reactions().value("ann"), "🎉");
    marks.advance(1s);
    EXPECT_EQ(store.reactions().value("ann"), "🎉") << "the first reaction's fade must not end the second";
    marks.advance(2s);
    EXPECT_TRUE(store.reactions().isEmpty());
}

TEST_F(CallPresenceStoreTest, ClearForgetsEverythingAndOldFadesStayHarmless)
{
    store.apply(PresencePayload::hand(true), "ann");
    store.apply(PresencePayload::reaction("👍"), "ann");
    // Takes effect at once: the clock has not moved when both collections are found empty.
    store.clear();
    EXPECT_TRUE(store.raisedHands().isEmpty());
    EXPECT_TRUE(store.reactions().isEmpty());
    store.apply(PresencePayload::reaction("👍"), "ann");
    // Two of the three seconds have passed for the new reaction, so it must still show.
    marks.advance(2s);
    EXPECT_EQ(store.reactions().value("ann"), "👍");
}

} // namespace
