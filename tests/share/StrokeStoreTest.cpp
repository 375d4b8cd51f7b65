/*
 * Checks how StrokeStore builds and drops drawing strokes from incoming payloads. A start adds a
 * stroke, points and end continue the sender's own stroke, and clear removes the sender's strokes.
 * An active overlay claims a share: it wipes other people's strokes there and holds new ones off
 * for a while. Time is passed in by hand and prune is called directly, except in the test with the
 * stepping clock, which drives the store's own pruning. Many tests also count strokesChanged, as
 * it matters which messages notify and which do not.
 */
#include "share/StrokeStore.h"
#include "share/DrawingPrinters.h"
#include "support/QtPrinters.h"

#include <QTest>

#include <QCoroTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Time = StrokeStore::Time;

// Ann is the local user; Bob and Cy draw from elsewhere.
class StrokeStoreTest : public ::testing::Test
{
protected:
    // The count runs from here on, so a test that first builds up strokes sets it back to 0 before
    // the step it measures.
    void SetUp() override
    {
        QObject::connect(&store, &StrokeStore::strokesChanged, [this] { ++notified; });
    }

    void start(const QString &strokeId, const QString &sender, Time at, const QString &shareId = "A")
    {
        // A start carries one point, which counts in the sizes the tests expect: one start and one
        // extend make 1 + 2 = 3 points.
        store.apply(DrawingPayload::start({strokeId, shareId, 0.0038, std::nullopt, {0.5, 0.5}}), sender, local, at);
    }
    void extend(const QString &strokeId, const QString &sender, Time at)
    {
        store.apply(DrawingPayload::points(strokeId, {{0.6, 0.6}, {0.7, 0.7}}), sender, local, at);
    }
    void finish(const QString &strokeId, const QString &sender, Time at)
    {
        store.apply(DrawingPayload::end(strokeId), sender, local, at);
    }
    void overlay(const QString &shareId, bool active, Time at)
    {
        // The sender is fixed to bob, yet strokes are kept or wiped by comparing their author with
        // the local user, so an overlay sent by bob removes bob's own strokes and leaves ann's.
        store.apply(DrawingPayload::overlay(shareId, active), "bob", local, at);
    }
    QStringList strokeIds(const QList<Stroke> &strokes) const
    {
        QStringList ids;
        for (const Stroke &stroke : strokes) {
            ids.append(stroke.id + "/" + stroke.authorIdentity);
        }
        return ids;
    }
    QStringList strokeIds() const { return strokeIds(store.strokes()); }

    StrokeStore store;
    // Tests reset this to stand for being outside a call.
    std::optional<QString> local = QStringLiteral("ann");
    int notified = 0;
};

TEST_F(StrokeStoreTest, AStrokeGrowsThroughItsMessages)
{
    store.apply(DrawingPayload::start({"s1", "A", 0.002, "#FF0000", {0.1, 0.2}}), "bob", local, 1000ms);
    store.apply(DrawingPayload::points("s1", {{0.3, 0.4}, {0.5, 0.6}}), "bob", local, 1016ms);
    store.apply(DrawingPayload::end("s1"), "bob", local, 1032ms);
    // settledAt is the time of the last message, 1032, and the fade is counted from there.
    const Stroke expected {"s1", "A", "bob", 0.002, "#FF0000", {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}}, true, 1032ms};
    EXPECT_EQ(store.strokes(), QList<Stroke> {expected});
    EXPECT_EQ(notified, 3);
}

TEST_F(StrokeStoreTest, MessagesForStrokesNotHeldChangeNothing)
{
    extend("never-started", "bob", 0ms);
    finish("never-started", "bob", 0ms);
    start("gone", "bob", 0ms);
    store.apply(DrawingPayload::clear(), "bob", local, 0ms);
    notified = 0;
    // Messages that arrive after the clear must not bring the stroke back.
    extend("gone", "bob", 10ms);
    finish("gone", "bob", 10ms);
    EXPECT_TRUE(store.strokes().isEmpty());
    EXPECT_EQ(notified, 0);
}

TEST_F(StrokeStoreTest, StartsNeverMergeAndLaterPointsExtendTheEarlierStroke)
{
    // Two starts with one id give two strokes. The later points go to the first, while the second
    // keeps the single point of its start.
    start("s1", "bob", 0ms);
    start("s1", "bob", 10ms, "B");
    extend("s1", "bob", 20ms);
    ASSERT_EQ(store.strokes().size(), 2);
    EXPECT_EQ(store.strokes().at(0).points.size(), 3);
    EXPECT_EQ(store.strokes().at(1).points.size(), 1);
}

TEST_F(StrokeStoreTest, PointsAfterTheEndExtendTheStrokeAndProlongIt)
{
    start("s1", "bob", 0ms);
    finish("s1", "bob", 100ms);
    // The late points move settledAt from 100 to 2000 without reopening the stroke. At 4000 its
    // age is then 2000, under the 2700 that a finished stroke lasts; counted from 100 it would be
    // 3900 and the stroke would be gone.
    extend("s1", "bob", 2000ms);
    EXPECT_TRUE(store.strokes().at(0).isComplete);
    EXPECT_EQ(store.strokes().at(0).settledAt, 2000ms);
    store.prune(4000ms);
    EXPECT_EQ(store.strokes().size(), 1);
}

// The ids travel to everybody; Cy must not draw on, or end, Bob's stroke.
TEST_F(StrokeStoreTest, OnlyTheAuthorContinuesAStroke)
{
    start("s1", "bob", 0ms);
    notified = 0;
    extend("s1", "cy", 10ms);
    finish("s1", "cy", 10ms);
    EXPECT_EQ(store.strokes().at(0).points.size(), 1);
    EXPECT_FALSE(store.strokes().at(0).isComplete);
    EXPECT_EQ(notified, 0);

    // Cy now holds a stroke under the same id, and the points find it although Bob's comes first:
    // the lookup goes by id and author together.
    start("s1", "cy", 20ms);
    extend("s1", "cy", 30ms);
    EXPECT_EQ(store.strokes().at(0).points.size(), 1);
    EXPECT_EQ(store.strokes().at(1).points.size(), 3);
}

TEST_F(StrokeStoreTest, AClaimHoldsOffOthersStrokesForFiveSeconds)
{
    // The claim holds from 10000 up to, but not including, 15000. At 14900 Bob is refused on A,
    // while Ann's own stroke and Bob's on share B pass, and at 15000 Bob may draw on A again.
    overlay("A", true, 10000ms);
    start("early", "bob", 14900ms);
    start("own", "ann", 14900ms);
    start("otherShare", "bob", 14900ms, "B");
    start("late", "bob", 15000ms);
    EXPECT_EQ(strokeIds(), QStringList({"own/ann", "otherShare/bob", "late/bob"}));

    // Both authors are cleared first, so that an empty store at the end shows that the start of
    // noCall was refused.
    store.apply(DrawingPayload::clear(), "bob", local, 15000ms);
    store.apply(DrawingPayload::clear(), "ann", local, 15000ms);
    overlay("A", true, 20000ms);
    local.reset();
    start("noCall", "ann", 20000ms);
    EXPECT_TRUE(store.strokes().isEmpty()) << "without a local identity every start is someone else's";
}

TEST_F(StrokeStoreTest, AnActiveOverlayWipesOthersStrokesOnItsShareOnly)
{
    start("bobOnA", "bob", 0ms);
    start("annOnA", "ann", 0ms);
    start("bobOnB", "bob", 0ms, "B");
    notified = 0;
    overlay("A", true, 100ms);
    EXPECT_EQ(strokeIds(), QStringList({"annOnA/ann", "bobOnB/bob"}));
    overlay("A", true, 200ms);
    EXPECT_EQ(notified, 2) << "an overlay notifies even when it removes nothing";

    // Ending the overlay releases the claim at once, so Bob's start at 400 is accepted although
    // the claim of 200 would have run to 5200.
    overlay("A", false, 300ms);
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(store.burnIn().claims.contains("A"));
    start("bobAgain", "bob", 400ms);
    EXPECT_EQ(store.strokes().size(), 3);
}

TEST_F(StrokeStoreTest, AnActiveOverlayOutsideACallWipesEveryStrokeOnItsShare)
{
    start("annOnA", "ann", 0ms);
    // With no local identity no stroke counts as one's own, so Ann's goes as well.
    local.reset();
    overlay("A", true, 100ms);
    EXPECT_TRUE(store.strokes().isEmpty());
}

TEST_F(StrokeStoreTest, ClearTakesTheSendersStrokesFromEveryShare)
{
    start("b1", "bob", 0ms);
    start("c1", "cy", 0ms);
    start("b2", "bob", 0ms, "B");
    start("a1", "ann", 0ms, "B");
    notified = 0;
    store.apply(DrawingPayload::clear(), "bob", local, 10ms);
    EXPECT_EQ(strokeIds(), QStringList({"c1/cy", "a1/ann"}));
    // This clear finds nothing of Bob's left and notifies all the same.
    store.apply(DrawingPayload::clear(), "bob", local, 20ms);
    EXPECT_EQ(notified, 2);
}

// One moment in a stroke's fade: age is the time since settledAt, and stays tells whether a prune
// at that age keeps the stroke.
struct FadeCase
{
    const char *name;
    bool isComplete;
    Time age;
    bool stays;
};

void PrintTo(const FadeCase &param, std::ostream *out)
{
    *out << param.name;
}

class StrokeFading : public ::testing::TestWithParam<FadeCase>
{
};

TEST_P(StrokeFading, AStrokeGoesWhenItsFadeEnds)
{
    const FadeCase &fade = GetParam();
    StrokeStore store;
    const Time settled = 7000ms;
    // setStrokes puts the stroke in directly, so completion and settledAt can be chosen without a
    // run of messages.
    store.setStrokes({Stroke {"s1", "A", "bob", 0.0038, std::nullopt, {{0.5, 0.5}}, fade.isComplete, settled}});
    int notified = 0;
    // Connected after setStrokes, so that the count covers the prune pass alone.
    QObject::connect(&store, &StrokeStore::strokesChanged, [&notified] { ++notified; });
    store.prune(settled + fade.age);
    EXPECT_EQ(store.strokes().size(), fade.stays ? 1 : 0);
    EXPECT_EQ(notified, 1) << "every pass notifies";
}

// The end of the fade is exclusive: a finished stroke is still there at 2690 ms and gone at 2700.
// An unfinished one lasts 1200 ms longer, to 3900, which leaves its author time to go on drawing.
INSTANTIATE_TEST_SUITE_P(Cases, StrokeFading,
                         ::testing::Values(FadeCase {"finishedFullyShown", true, 1500ms, true},
                                           FadeCase {"finishedFading", true, 2690ms, true},
                                           FadeCase {"finishedFadedOut", true, 2700ms, false},
                                           FadeCase {"unfinishedInGrace", false, 1199ms, true},
                                           FadeCase {"unfinishedFading", false, 3890ms, true},
                                           FadeCase {"unfinishedFadedOut", false, 3900ms, false}),
                         [](const ::testing::TestParamInfo<FadeCase> &info) { return std::string(info.param.name); });

TEST_F(StrokeStoreTest, PruningKeepsUnsettledStrokesAndTheOrderOfTheRest)
{
    start("first", "bob", 0ms);
    start("old", "bob", -5000ms);
    start("last", "cy", 0ms);
    QList<Stroke> strokes = store.strokes();
    // A stroke without settledAt has no age to measure and is kept. The one started at -5000 is
    // 6000 old at the prune, well past the 3900 of an unfinished stroke, and goes.
    strokes.append(Stroke {"unsettled", "A", "cy", 0.0038, std::nullopt, {}, true, std::nullopt});
    store.setStrokes(strokes);
    store.prune(1000ms);
    EXPECT_EQ(strokeIds(), QStringList({"first/bob", "last/cy", "unsettled/cy"}));
}

TEST_F(StrokeStoreTest, ClaimsLapseAfterFiveSeconds)
{
    overlay("A", true, 1000ms);
    overlay("B", true, 2000ms);
    // The claim on A is 4990 old here and 5000 old at the next prune, where it lapses. B is then
    // 4000 old and stays.
    store.prune(5990ms);
    EXPECT_EQ(store.burnIn().claims.size(), 2);
    store.prune(6000ms);
    EXPECT_EQ(store.burnIn().claims.keys(), QList<QString> {"B"});
}

TEST_F(StrokeStoreTest, StrokesOfAShareMatchItsIdExactly)
{
    start("a1", "bob", 0ms);
    start("b1", "bob", 0ms, "B");
    start("a2", "cy", 0ms);
    EXPECT_EQ(strokeIds(store.strokes("A")), QStringList({"a1/bob", "a2/cy"}));
    EXPECT_TRUE(store.strokes("a").isEmpty());
    EXPECT_TRUE(store.strokes("C").isEmpty());
}

TEST_F(StrokeStoreTest, AnAuthorPastTheCapLosesItsOwnOldestStroke)
{
    start("cy0", "cy", 0ms);
    // The loop includes the cap itself, so Bob starts one stroke more than allowed and b0 drops
    // out. cy0 is older still, but it belongs to another author and stays.
    for (qsizetype number = 0; number <= StrokeStore::kMostStrokesPerAuthor; ++number) {
        start(QStringLiteral("b%1").arg(number), "bob", 0ms);
    }
    const QStringList ids = strokeIds();
    EXPECT_EQ(ids.size(), StrokeStore::kMostStrokesPerAuthor + 1);
    EXPECT_EQ(ids.first(), "cy0/cy");
    EXPECT_EQ(ids.at(1), "b1/bob");
    EXPECT_EQ(ids.last(), QStringLiteral("b%1/bob").arg(StrokeStore::kMostStrokesPerAuthor));
}

TEST_F(StrokeStoreTest, PointsPastTheCapAreDroppedAndChangeNothing)
{
    start("s1", "bob", 0ms);
    // With the point of the start, these bring the stroke to one below the cap, so of the next
    // three only (0.2, 0.2) fits. Repeating one position adds no length after the first step,
    // which keeps the length limit out of this test.
    const QList<DrawingPoint> nearlyFull(StrokeStore::kMostPointsPerStroke - 2, DrawingPoint {0.1, 0.1});
    store.apply(DrawingPayload::points("s1", nearlyFull), "bob", local, 10ms);
    store.apply(DrawingPayload::points("s1", {{0.2, 0.2}, {0.3, 0.3}, {0.4, 0.4}}), "bob", local, 20ms);
    ASSERT_EQ(store.strokes().at(0).points.size(), StrokeStore::kMostPointsPerStroke);
    EXPECT_EQ(store.strokes().at(0).points.last(), (DrawingPoint {0.2, 0.2}));

    notified = 0;
    // The refused point leaves settledAt alone. Otherwise an author who kept sending could hold a
    // full stroke on the picture for good.
    store.apply(DrawingPayload::points("s1", {{0.5, 0.5}}), "bob", local, 30ms);
    EXPECT_EQ(store.strokes().at(0).points.size(), StrokeStore::kMostPointsPerStroke);
    EXPECT_EQ(store.strokes().at(0).settledAt, 20ms) << "a full stroke fades as if its author had stopped";
    EXPECT_EQ(notified, 0);
}

// Painting a line costs its length: a stroke back and forth across the
// picture stops growing once it is as long as a pen's stroke can be.
TEST_F(StrokeStoreTest, PointsPastTheLongestStrokeAreDropped)
{
    start("s1", "bob", 0ms);
    const DrawingPoint from = store.strokes().at(0).points.first();
    QList<DrawingPoint> acrossAndBack;
    // Even crossings go 1.0 to the right and odd ones come back, so each adds one point and a
    // length of 1.0. The stroke therefore ends with its starting point plus kLongestStroke more,
    // which needs that limit to be no higher than the 12 crossings offered.
    for (int crossing = 0; crossing < 12; ++crossing) {
        acrossAndBack.append(crossing % 2 ? from : DrawingPoint {from.x + 1.0, from.y});
    }
    store.apply(DrawingPayload::points("s1", acrossAndBack), "bob", local, 10ms);
    EXPECT_EQ(store.strokes().at(0).points.size(), 1 + qsizetype(StrokeStore::kLongestStroke));

    notified = 0;
    // Half a crossing is refused too, since the length already stands at the limit.
    store.apply(DrawingPayload::points("s1", {{from.x + 0.5, from.y}}), "bob", local, 20ms);
    EXPECT_EQ(store.strokes().at(0).points.size(), 1 + qsizetype(StrokeStore::kLongestStroke));
    EXPECT_EQ(store.strokes().at(0).settledAt, 10ms) << "a stroke at its longest fades as if its author had stopped";
    EXPECT_EQ(notified, 0);
}

// Time that moves by each wait's length on the next turn of the event loop.
struct SteppingClock
{
    Time now {0};
    QList<Time> waits;

    // Static with a pointer, so the coroutine frame holds its own copies of the arguments and does
    // not depend on the lambda that called it. The clock itself must outlive the wait.
    static QCoro::Task<> wait(SteppingClock *clock, Time length)
    {
        // Hands control back to the event loop before time moves; without it a wait would finish
        // at once inside its caller.
        co_await QCoro::sleepFor(0ms);
        clock->now += length;
        clock->waits.append(length);
    }

    StrokeStore::Clock clock()
    {
        return {[this] { return now; }, [this](Time length) { return wait(this, length); }};
    }
};

TEST(StrokeStoreOwnPruning, PrunesWhileItHoldsStrokesOrClaimsThenRests)
{
    // Declared before the store, whose clock functions point to it, so that it is destroyed after
    // the store.
    SteppingClock time;
    StrokeStore store(time.clock());
    const std::optional<QString> local = QStringLiteral("ann");
    store.apply(DrawingPayload::start({"s1", "A", 0.0038, std::nullopt, {0.5, 0.5}}), "bob", local, time.now);
    // The 5000 is a limit in real milliseconds, while the store's own time moves with the stepping
    // clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.strokes().isEmpty(); }, 5000));
    // The fade ends at 3900, between two passes, so the stroke goes in the pass at 4000, after
    // four waits.
    EXPECT_EQ(time.now, 4000ms) << "an unfinished stroke fades 3.9 s after its start";
    // Gives the event loop further turns, in which pruning that had not stopped would record
    // another wait.
    QTest::qWait(20);
    EXPECT_EQ(time.waits.size(), 4) << "an empty store stops pruning";

    // A claim alone sets the pruning going again. Made at 4000, it lapses at 9000 after five more
    // waits, which brings the count to nine.
    store.apply(DrawingPayload::overlay("A", true), "bob", local, time.now);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.burnIn().claims.isEmpty(); }, 5000));
    EXPECT_EQ(time.now, 9000ms);
    QTest::qWait(20);
    EXPECT_EQ(time.waits.size(), 9);
}

TEST_F(StrokeStoreTest, AssigningTheSameStrokesNotifiesNothing)
{
    start("a1", "bob", 0ms);
    notified = 0;
    // The list is compared by value, so an equal copy counts as no change.
    store.setStrokes(QList<Stroke>(store.strokes()));
    EXPECT_EQ(notified, 0);
    store.setStrokes({});
    EXPECT_EQ(notified, 1);
}

} // namespace
