/*
 * Checks how strokes and claims on a shared screen travel between Ada's engine, Bo's engine and a
 * watcher. Drawings go out through messages() and show up in strokes(), so a test publishes on one
 * side and waits until the other side lists the result. The watcher can send raw bytes, which lets
 * tests deliver messages that are malformed or out of range. As a dropped message leaves nothing
 * to wait for, such tests send a valid one afterwards and then settle().
 */
#include "call/CallWithWatcher.h"

#include <array>

namespace {

using namespace std::chrono_literals;

class CallDrawing : public CallWithWatcher
{
protected:
    void SetUp() override
    {
        CallWithWatcher::SetUp();
        // A fatal failure in the base SetUp() returns only from that function. Going on would read
        // the grants of engines that may not have joined.
        if (HasFatalFailure()) {
            return;
        }
        adaIdentity = ada().grant()->identity;
        boIdentity = bo->grant()->identity;
    }

    // A stroke of one point whose width and position lie within the ranges that receivers accept.
    static DrawingPayload opening(const QString &strokeId)
    {
        return DrawingPayload::start({strokeId, "TR_share", 0.0038, std::nullopt, {0.25, 0.5}});
    }

    // Hides the base method of the same name to supply the usual topic; a test passes another
    // topic to show that it is ignored.
    void fromWatcher(const QByteArray &payload, const QString &topic = QStringLiteral("drawing"))
    {
        CallWithWatcher::fromWatcher(payload, topic, false);
    }

    // One entry for each stroke in stored order, so an author with two strokes appears twice.
    static QStringList authors(const CallSession &engine)
    {
        QStringList identities;
        for (const Stroke &stroke : engine.strokes()->strokes()) {
            identities.append(stroke.authorIdentity);
        }
        return identities;
    }

    // The watcher shares a screen; its sid once both engines list it.
    QString watcherShares()
    {
        const MediaTrackPublication published = await(watcher->publishVideoTrack(&watcherScreen, {}));
        // EXPECT_TRUE, because ASSERT_TRUE does not compile in a function that returns a value.
        // Both engines must list the share, since a claim counts only when it comes from the
        // share's publisher.
        EXPECT_TRUE(waitUntil(
            [&] { return ada().roster()->screenShares().size() == 1 && bo->roster()->screenShares().size() == 1; }));
        return published.sid;
    }

    QString adaIdentity;
    QString boIdentity;
    // Published by pointer, so it is a member and outlives the test body.
    MediaVideoTrack watcherScreen {"screen-share-1-aaaaa", MediaTrackSource::screenShare};
};

TEST_F(CallDrawing, AStrokeShowsAtOnceForItsAuthorAndReachesTheOthers)
{
    // A QCoro::Task starts running when called, not when awaited. Holding it unawaited lets the
    // next line look at the author's strokes before the sending is waited for.
    QCoro::Task<> publishingStart = ada().messages()->publishDrawing(opening("s1"));
    ASSERT_EQ(authors(ada()), QStringList {adaIdentity}) << "the author sees the stroke before it is sent";
    await(std::move(publishingStart));
    await(ada().messages()->publishDrawing(DrawingPayload::points("s1", {{0.3, 0.6}})));
    await(ada().messages()->publishDrawing(DrawingPayload::end("s1")));

    // The end message goes out last, so a complete stroke is expected to hold both points.
    ASSERT_TRUE(
        waitUntil([&] { return !bo->strokes()->strokes().isEmpty() && bo->strokes()->strokes().at(0).isComplete; }));
    const Stroke arrived = bo->strokes()->strokes().at(0);
    EXPECT_EQ(arrived.authorIdentity, adaIdentity);
    EXPECT_EQ(arrived.shareId, "TR_share");
    EXPECT_EQ(arrived.points, (QList<DrawingPoint> {{0.25, 0.5}, {0.3, 0.6}}));
    EXPECT_EQ(ada().strokes()->strokes().at(0).points, arrived.points);
}

TEST_F(CallDrawing, ClearingOwnDrawingsTakesOnlyTheSendersStrokesEverywhere)
{
    await(ada().messages()->publishDrawing(opening("a1")));
    await(bo->messages()->publishDrawing(opening("b1")));
    ASSERT_TRUE(waitUntil([&] { return authors(ada()).size() == 2 && authors(*bo).size() == 2; }));

    ada().messages()->clearOwnDrawings();
    // Checked without waiting: the sender's own strokes go at once, the others' copies when the
    // message arrives.
    EXPECT_EQ(authors(ada()), QStringList {boIdentity});
    ASSERT_TRUE(waitUntil([&] { return authors(*bo) == QStringList {boIdentity}; }));
    settle();
    // Looks again after settling, so that a late message can neither bring a1 back nor take b1
    // away.
    EXPECT_EQ(authors(ada()), QStringList {boIdentity});
}

TEST_F(CallDrawing, MessagesThatAreNotDrawingsAreDroppedAndTheChannelNamesTheAuthor)
{
    // Not JSON at all; the next one is JSON but lacks the width and the point.
    fromWatcher("draw-start");
    fromWatcher(R"({"type":"draw-start","strokeId":"w0","shareId":"TR_share"})");
    // A well-formed stroke on a topic that differs only in its capital letter.
    fromWatcher(opening("wrongTopic").encoded(), "Drawing");
    // The share id alone is as long as the largest allowed message, so the encoded whole exceeds
    // the limit.
    DrawingPayload::Stroke huge {
        "huge", QString(CallMessages::kLargestDataMessage, QLatin1Char('x')), 0.0038, std::nullopt, {0.5, 0.5}};
    fromWatcher(DrawingPayload::start(huge).encoded());
    // The only acceptable message, sent last to mark that the others have had their turn. Its
    // claims to come from "ada" must be ignored in favour of the sender the channel reports.
    fromWatcher(R"({"type":"draw-start","strokeId":"w1","shareId":"TR_share","widthFactor":0.0038,)"
                R"("point":{"x":0.5,"y":0.5},"authorIdentity":"ada","sender":"ada"})");

    ASSERT_TRUE(waitUntil([&] { return !bo->strokes()->strokes().isEmpty(); }));
    settle();
    ASSERT_EQ(bo->strokes()->strokes().size(), 1);
    EXPECT_EQ(bo->strokes()->strokes().at(0).id, "w1");
    EXPECT_EQ(bo->strokes()->strokes().at(0).authorIdentity, "watcher");
}

TEST_F(CallDrawing, OnlyASharesPublisherClaimsItAndPeerDrawingsStayInRange)
{
    const QString watchersShare = watcherShares();
    await(ada().messages()->publishDrawing(opening("a1")));
    // Bo draws on the watcher's share while Ada's stroke is on "TR_share"; the last check depends
    // on this difference.
    await(
        bo->messages()->publishDrawing(DrawingPayload::start({"b1", watchersShare, 0.0038, std::nullopt, {0.5, 0.5}})));
    ASSERT_TRUE(waitUntil([&] { return authors(ada()).size() == 2; }));

    // Bo claims the watcher's share and ada's own: neither is his.
    await(bo->messages()->publishDrawing(DrawingPayload::overlay(watchersShare, true)));
    await(bo->messages()->publishDrawing(DrawingPayload::overlay("TR_share", true)));
    // Each message breaks one limit: w4 has a point far outside the picture, the others a width
    // that is zero, negative or above 0.02.
    const std::array outOfRange {
        R"({"type":"draw-start","strokeId":"w1","shareId":"TR_share","widthFactor":-0.01,"point":{"x":0.5,"y":0.5}})",
        R"({"type":"draw-start","strokeId":"w2","shareId":"TR_share","widthFactor":5,"point":{"x":0.5,"y":0.5}})",
        R"({"type":"draw-start","strokeId":"w3","shareId":"TR_share","widthFactor":0,"point":{"x":0.5,"y":0.5}})",
        R"({"type":"draw-start","strokeId":"w4","shareId":"TR_share","widthFactor":0.002,"point":{"x":40,"y":0.5}})",
        R"({"type":"draw-start","strokeId":"w6","shareId":"TR_share","widthFactor":0.021,"point":{"x":0.5,"y":0.5}})",
        R"({"type":"draw-start","strokeId":"w7","shareId":"TR_share","widthFactor":0.1,"point":{"x":0.5,"y":0.5}})",
    };
    for (const char *message : outOfRange) {
        fromWatcher(message);
    }
    // The width 0.02 is still accepted where w6 with 0.021 is not, and a point may lie somewhat
    // outside 0 to 1, as (1.5, -0.5) does.
    fromWatcher(
        R"({"type":"draw-start","strokeId":"w5","shareId":"TR_share","widthFactor":0.02,"point":{"x":1.5,"y":-0.5}})");
    // Points are judged one by one: -9 and 2.6 are too far out and dropped, while (0.4, 0.4) is
    // kept. With the opening point that makes two.
    fromWatcher(
        R"({"type":"draw-points","strokeId":"w5","points":[{"x":0.4,"y":0.4},{"x":-9,"y":0.4},{"x":0.6,"y":2.6}]})");
    // The size is tested first, so at(2) is not reached before the third stroke exists.
    ASSERT_TRUE(
        waitUntil([&] { return authors(ada()).size() == 3 && ada().strokes()->strokes().at(2).points.size() == 2; }));
    settle();
    EXPECT_EQ(authors(ada()), QStringList({adaIdentity, boIdentity, "watcher"}));
    EXPECT_EQ(ada().strokes()->strokes().at(2).points, (QList<DrawingPoint> {{1.5, -0.5}, {0.4, 0.4}}));
    EXPECT_TRUE(ada().strokes()->burnIn().claims.isEmpty());

    // The watcher's own claim on its share takes the others' strokes there.
    fromWatcher(DrawingPayload::overlay(watchersShare, true).encoded());
    ASSERT_TRUE(waitUntil([&] { return !ada().strokes()->burnIn().claims.isEmpty(); }));
    // Only b1 lay on the claimed share, so Bo's stroke goes while a1 and w5 on "TR_share" stay.
    EXPECT_EQ(authors(ada()), QStringList({adaIdentity, "watcher"}));
}

TEST_F(CallDrawing, LeavingEmptiesTheStrokesAndTheClaims)
{
    const QString watchersShare = watcherShares();
    await(ada().messages()->publishDrawing(opening("a1")));
    fromWatcher(DrawingPayload::overlay(watchersShare, true).encoded());
    // Both must be present before Bo leaves, or finding them empty afterwards would prove nothing.
    ASSERT_TRUE(
        waitUntil([&] { return !bo->strokes()->strokes().isEmpty() && !bo->strokes()->burnIn().claims.isEmpty(); }));

    await(bo->leave());
    EXPECT_TRUE(bo->strokes()->strokes().isEmpty());
    EXPECT_TRUE(bo->strokes()->burnIn().claims.isEmpty());

    // In a call, publishing draws the author's stroke at once; after leaving, the same call has to
    // finish without doing so.
    await(bo->messages()->publishDrawing(opening("afterLeaving")));
    EXPECT_TRUE(bo->strokes()->strokes().isEmpty()) << "outside a call nothing is drawn locally";
}

} // namespace
