/*
 * Checks where the floating row of call bubbles puts its tiles, pager, leave button and pills, and
 * which tiles it shows. The layout tests outside the fixture build a bare BubbleClusterModel, set
 * its width and height and compare the answers with sums written out in points. The tests in the
 * BubbleCluster fixture feed the model from Ada's session instead. A change made through the hub
 * or the session reaches the rows only after a while, so those tests wait for the model to show it
 * before they check. The hover test needs neither size nor session, only a running event loop.
 */
#include "ui/bubbles/BubbleClusterModel.h"
#include "call/CallFixture.h"
#include "ui/bubbles/FloatingTileModel.h"
#include "ui/kit/ViewLocalization.h"

#include <QTest>

namespace {

// The identity is what later calls to the hub and the roster name this guest by. Fields not set
// here keep their defaults.
MediaParticipant puppet(const QString &identity, const QString &name)
{
    MediaParticipant participant;
    participant.identity = identity;
    participant.name = name;
    return participant;
}

// A participant's row has the participant's id as its key, so the result can be compared with ids
// read from the roster. A share's key starts with "screen:" instead.
QStringList shownIds(BubbleClusterModel &model)
{
    QStringList ids;
    for (const FloatingTileRow &row : model.tiles()->rows()) {
        ids.append(row.key);
    }
    return ids;
}

// Ada in a call, shown by the floating row's model at the panel's first
// size.
class BubbleCluster : public CallFixture
{
protected:
    // The base class goes first because the other steps use Ada's session. The model gets that
    // session last, once the roster holds Ada and the size is set, so the tests start from a known
    // state. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        CallFixture::SetUp();
        ViewLocalization::shared()->follow(&localization);
        ASSERT_TRUE(await(ada().join(roomId)));
        ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == 1; }));
        model.setWidth(786);
        model.setHeight(260);
        model.setSession(&ada());
    }

    // The model and the shared ViewLocalization let go before the base class tears down, so
    // neither keeps a pointer to something the fixture owns. The shared object is used by one test
    // after another, so what it follows must not carry over.
    void TearDown() override
    {
        model.setSession(nullptr);
        ViewLocalization::shared()->follow(nullptr);
        CallFixture::TearDown();
    }

    // Numbering goes on from the roster's size, so a second call makes no duplicate identity: with
    // Ada alone the first guest is g1.
    void joinGuests(int count)
    {
        const qsizetype before = ada().roster()->participants().size();
        for (int i = 0; i < count; ++i) {
            hub.joinPuppet(roomId, puppet(QStringLiteral("g%1").arg(before + i), QStringLiteral("Guest")));
        }
        // Waits on the model rather than the roster, so the tiles are there when this returns.
        // Shares count as tiles too, so the sum holds only while nobody shares. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return model.tileCount() == before + count; }));
    }

    BubbleClusterModel model;
};

TEST(BubbleClusterEmpty, AnEmptyRowHasNoPagerAndCentresTheControlsOnOneTile)
{
    BubbleClusterModel model;
    model.setWidth(720);
    model.setHeight(260);
    EXPECT_EQ(model.tileCount(), 0);
    EXPECT_EQ(model.maximumOffset(), 0);
    // An empty row is laid out as if it held one tile of 169: in 720 points it runs from 275.5 to
    // 444.5, and the leave button starts 14 before it, at 261.5.
    EXPECT_DOUBLE_EQ(model.rowStart(), (720 - 169) / 2.0);
    EXPECT_DOUBLE_EQ(model.rowEnd(), (720 + 169) / 2.0);
    EXPECT_DOUBLE_EQ(model.leaveButtonLeft(), (720 - 169) / 2.0 - 14);
    EXPECT_DOUBLE_EQ(model.bottomPillShift(), 0);

    EXPECT_DOUBLE_EQ(model.bottomPillX(228), (720 - 228) / 2.0);

    // Centring one full tile here would start it at (200 - 169) / 2 = 15.5, so the lower bound of
    // 28 takes over.
    model.setWidth(200);
    EXPECT_DOUBLE_EQ(model.rowStart(), 28) << "never closer to the edge than 28";
}

TEST(BubbleClusterEmpty, TheLeaveButtonAndTheTopPillNeverOverlap)
{
    BubbleClusterModel model;
    model.setWidth(720);
    model.setHeight(260);
    EXPECT_DOUBLE_EQ(model.leaveButtonX(42, 110), model.leaveButtonLeft()) << "room enough: outside the row's ends";
    EXPECT_DOUBLE_EQ(model.topPillMargin(42, 110), model.topPillRight());

    // The narrowest panel with the recording button in the pill.
    model.setWidth(240);
    model.setHeight(208);
    const qreal leave = 42;
    const qreal pill = 146;
    const qreal leaveRight = model.leaveButtonX(leave, pill) + leave;
    // topPillMargin counts from the panel's right edge, so the pill's left edge is the width less
    // the margin less the pill itself.
    const qreal pillLeft = 240 - model.topPillMargin(leave, pill) - pill;
    EXPECT_GE(pillLeft - leaveRight, 12) << "12 points apart, badges included";
    EXPECT_GE(model.leaveButtonX(leave, pill), 0);
    EXPECT_GE(model.topPillMargin(leave, pill), 0);
    EXPECT_EQ(model.leavePlace(leave, pill, 228, 52), QPointF(model.leaveButtonX(leave, pill), 14))
        << "no room beside the bottom pill: at the top left";

    // Room enough: left of the bottom pill, level with it, off the first
    // bubble's share badge at its top left.
    model.setWidth(720);
    model.setHeight(260);
    // The bottom pill starts at (720 - 228) / 2 = 246, so the button goes to 246 - 12 - 42 = 192.
    // The pill is 52 high and stands 10 above the bottom edge, which puts the centre of both at
    // 224.
    const QPointF place = model.leavePlace(leave, pill, 228, 52);
    EXPECT_DOUBLE_EQ(place.x() + leave + 12, model.bottomPillX(228));
    EXPECT_DOUBLE_EQ(place.y() + leave / 2, 260 - 10 - 52 / 2.0);
}

// A single bubble, alone or one page at a time: the bottom pill makes room
// for the leave button beside it, off the bubble's status chips at its top
// left; in a panel too narrow for both, the leave button at the top left
// still keeps clear of the chips where the edge allows.
TEST(BubbleClusterEmpty, TheLeaveButtonKeepsOffTheFirstBubblesStatusChips)
{
    BubbleClusterModel model;
    const qreal leave = 42;
    const qreal topPill = 110;
    const qreal bottomPill = 228;
    model.setWidth(320);
    model.setHeight(260);
    // Centred, the pill would start at (320 - 228) / 2 = 46, too near the edge for a button of 42
    // with 14 before it and 12 after it. Those need 68, and 68 + 228 = 296 still fits into 320.
    const qreal pillX = model.bottomPillX(bottomPill, leave);
    EXPECT_GT(pillX, model.bottomPillX(bottomPill)) << "moved right of centre";
    EXPECT_LE(pillX + bottomPill, 320);
    const QPointF beside = model.leavePlace(leave, topPill, bottomPill, 52);
    EXPECT_DOUBLE_EQ(beside.x() + leave + 12, pillX);
    EXPECT_GE(beside.x(), 14);
    EXPECT_DOUBLE_EQ(beside.y() + leave / 2, 260 - 10 - 52 / 2.0);

    // The button and the pill side by side need 296 points and the panel has 260, so the pill
    // stays centred at 16 and the button goes to the top left.
    model.setWidth(260);
    model.setHeight(208);
    EXPECT_DOUBLE_EQ(model.bottomPillX(bottomPill, leave), model.bottomPillX(bottomPill)) << "no room: centred";
    const QPointF topLeft = model.leavePlace(leave, topPill, bottomPill, 52);
    EXPECT_DOUBLE_EQ(topLeft.y(), 14);
    EXPECT_GE(topLeft.x(), 0);
    // The chips reach 2 past the start of the row and want 6 more kept free. The tiny allowance
    // only absorbs rounding in the sums.
    EXPECT_LE(topLeft.x() + leave, model.rowStart() - 2 - 6 + 1e-9) << "clear of the chips, which stand 2 out";
}

TEST_F(BubbleCluster, PagingMovesOneTileAndALeavingTileKeepsTheLastPageFull)
{
    joinGuests(5);
    ASSERT_EQ(model.tileCount(), 6);
    EXPECT_EQ(model.visibleCount(), 3) << "beside the pager, 786 points leave room for three";
    EXPECT_EQ(model.maximumOffset(), 3);
    EXPECT_FALSE(model.canGoBack());
    EXPECT_TRUE(model.canGoForward());
    EXPECT_DOUBLE_EQ(model.rowStart(), 28);
    // The value counts from the panel's right edge. Three tiles and two gaps end at 28 + 507 + 36
    // = 571, and 786 - 571 - 14 - 70 leaves 131.
    EXPECT_DOUBLE_EQ(model.pagerRight(), 786 - (28 + 3 * 169 + 2 * 18) - 14 - 70);
    EXPECT_DOUBLE_EQ(model.pagerTop(), 169 * 0.5 + 40 - 18);

    QStringList everyone;
    for (const CallParticipant &participant : ada().roster()->participants()) {
        everyone.append(participant.id);
    }
    // Six tiles with three visible allow an offset of 3 at most, so five presses also show that
    // paging stops at the end.
    for (int press = 0; press < 5; ++press) {
        model.nextPage();
    }
    EXPECT_EQ(model.offset(), 3);
    EXPECT_FALSE(model.canGoForward());
    EXPECT_TRUE(model.canGoBack());
    EXPECT_EQ(shownIds(model), everyone.mid(3));

    // The guest at index 1 is left of the visible page, which starts at 3. With five tiles left
    // the largest offset is 2, so the model has to move back by one to keep three tiles in view.
    hub.leavePuppet(roomId, everyone.at(1));
    ASSERT_TRUE(waitUntil([&] { return model.tileCount() == 5; }));
    EXPECT_EQ(model.offset(), 2);
    EXPECT_EQ(model.tiles()->rowCount(), 3) << "the row stays full";
    // One press more than the offset of 2 needs, so the last one must stop at 0.
    model.previousPage();
    model.previousPage();
    model.previousPage();
    EXPECT_EQ(model.offset(), 0);
}

TEST_F(BubbleCluster, SharesFollowTheRosterInTheirOwnersColoursAndAreNamedByTheirOwnersFirstName)
{
    hub.joinPuppet(roomId, puppet(QStringLiteral("bo"), QStringLiteral("Bo Bergström")));
    hub.joinPuppet(roomId, puppet(QStringLiteral("cy"), QStringLiteral("   ")));
    const auto publish = [&](const QString &owner, const QString &trackName) {
        MediaTrackPublication screen;
        screen.name = trackName;
        screen.source = MediaTrackSource::screenShare;
        return hub.publishTrack(roomId, owner, screen);
    };
    const QString bosShare = publish(QStringLiteral("bo"), QStringLiteral("Screen"));
    publish(QStringLiteral("cy"), QStringLiteral("Screen"));
    // Three participants and two shares make five tiles.
    ASSERT_TRUE(waitUntil([&] { return model.tileCount() == 5; }));
    model.setWidth(1075);

    const QList<FloatingTileRow> &rows = model.tiles()->rows();
    // At this width four of the five tiles are shown, participants before shares: Ada, Bo, Cy and
    // Bo's share. Cy's share comes into view only with the next page.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3].key, QStringLiteral("screen:") + bosShare);
    EXPECT_TRUE(rows[3].isShare);
    EXPECT_EQ(rows[3].hue, rows[1].hue);
    EXPECT_EQ(rows[3].displayName, localization.format(QStringLiteral("floating.screenLabel"), {QStringLiteral("Bo")}));
    EXPECT_EQ(rows[3].accessibleLabel,
              localization.format(QStringLiteral("floating.openShareFullSize"), {rows[3].displayName}));
    EXPECT_TRUE(rows[1].isScreenSharing);
    EXPECT_FALSE(rows[0].isScreenSharing);

    model.nextPage();
    EXPECT_EQ(model.tiles()->rows().last().displayName,
              localization.format(QStringLiteral("floating.screenLabel"), {QStringLiteral("   ")}))
        << "a name of only spaces is used as it is";

    // A share with a label of its own uses another text, with both the first name and the label.
    // The published tracks above, named "Screen", get the text with the name alone.
    ScreenShare labelled;
    labelled.participantName = QStringLiteral("Bo Bergström");
    labelled.label = QStringLiteral("Slides");
    EXPECT_EQ(FloatingTileRow::shareLabel(labelled, localization),
              localization.format(QStringLiteral("floating.screenLabelNamed"),
                                  {QStringLiteral("Bo"), QStringLiteral("Slides")}));
}

TEST_F(BubbleCluster, ParticipantTilesCarryTheEnginesMarks)
{
    hub.joinPuppet(roomId, puppet(QStringLiteral("bo"), QStringLiteral("Bo")));
    ASSERT_TRUE(waitUntil([&] { return model.tileCount() == 2; }));
    // The await covers the request only. The raised hand reaches the row later, so the row has to
    // be waited for.
    await(ada().messages()->setHandRaised(true));
    ASSERT_TRUE(waitUntil([&] { return model.tiles()->rows().at(0).isHandRaised; }));
    // A volume of 0 is what marks a participant as muted for this listener.
    ada().roster()->setVolume(0, QStringLiteral("bo"));
    ASSERT_TRUE(waitUntil([&] { return model.tiles()->rows().at(1).isLocallyMuted; }));

    const FloatingTileRow &own = model.tiles()->rows().at(0);
    EXPECT_TRUE(own.isLocal);
    await(ada().ownMedia()->setCamera(false));
    ASSERT_TRUE(waitUntil([&] { return !model.tiles()->rows().at(0).isCameraEnabled; }));
    ada().ownMedia()->deviceSettings().setMirrored(true);
    EXPECT_TRUE(waitUntil([&] { return model.tiles()->rows().at(0).isMirrored; }))
        << "the saved mirroring reaches the row; the face mirrors only the own picture";
}

TEST_F(BubbleCluster, TheBottomPillStaysInsideThePanelWhereCentringWouldCutItOff)
{
    // The smallest panel with the pager: one tile at scale 0.8 from 28, so the
    // row's centre lies some 24 points left of the panel's, and the pill is
    // wider than the room left of it.
    joinGuests(4);
    model.setWidth(240);
    model.setHeight(208);
    ASSERT_GE(model.maximumOffset(), 1);
    // One tile of 135.2 from 28 has its centre at 95.6, and the panel's centre is 120, so the
    // shift is -24.4.
    ASSERT_DOUBLE_EQ(model.bottomPillShift(), 28 + 169 * 0.8 / 2 - 120);
    // Centred under the row, the pill would start at 120 - 114 - 24.4 = -18.4, so it is held at 0.
    // The pill of 100 below fits and starts at 45.6.
    EXPECT_DOUBLE_EQ(model.bottomPillX(228), 0);
    EXPECT_DOUBLE_EQ(model.bottomPillX(100), 120 - 50 + model.bottomPillShift())
        << "room enough: centred under the row";
    EXPECT_DOUBLE_EQ(model.bottomPillX(300), 0) << "wider than the panel: its start stays visible";
}

// Paged rows start 28 from the edge, where no leave button at the top left
// keeps off the first bubble's status chips: they move below it instead.
TEST_F(BubbleCluster, TheFirstBubblesStatusChipsMoveBelowALeaveButtonTheEdgePutsOverThem)
{
    joinGuests(3);
    const qreal leave = 42;
    for (const qreal width : {240.0, 260.0, 280.0}) {
        model.setWidth(width);
        model.setHeight(208);
        // A paged row starts at 28, so the chips' corner is at 26. A button of 42 plus 6 points of
        // clearance reaches past that even from the very edge.
        const QPointF place = model.leavePlace(leave, 110, 228, 52);
        ASSERT_EQ(place.y(), 14) << width << ": no room beside the bottom pill";
        ASSERT_GT(place.x() + leave + 6, model.rowStart() - 2) << width << ": over the chips' corner";
        // The button ends at 14 + 42 = 56, so the chips must start at 62. Undropped they start at
        // 38, which makes the drop 24 at all three widths.
        EXPECT_DOUBLE_EQ(40 - 2 + model.statusRowDrop(place, leave), place.y() + leave + 6)
            << width << ": the chips' top 6 below the button";
    }
    model.setWidth(786);
    model.setHeight(260);
    EXPECT_EQ(model.statusRowDrop(model.leavePlace(leave, 110, 228, 52), leave), 0) << "beside the bottom pill";
}

TEST(BubbleClusterHover, ControlsMountAtOnceAndUnmountOnlyAfterThePointerStaysAway)
{
    BubbleClusterModel model;
    EXPECT_FALSE(model.isChromeMounted());
    model.setHovered(true);
    EXPECT_TRUE(model.isChromeMounted());
    model.setHovered(false);
    EXPECT_TRUE(model.isChromeMounted()) << "still fading out";
    model.setHovered(true);
    // Three times the linger is long enough for a countdown left over from the earlier
    // setHovered(false) to fire, so this fails if coming back does not cancel it.
    QTest::qWait(3 * BubbleClusterModel::kChromeLinger);
    EXPECT_TRUE(model.isChromeMounted()) << "coming back in time keeps the controls";

    model.setHovered(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isChromeMounted(); }));

    BubbleClusterModel revealed;
    // Starting revealed counts as hovered without any setHovered call.
    revealed.setStartsRevealed(true);
    EXPECT_TRUE(revealed.isHovered());
    EXPECT_TRUE(revealed.isChromeMounted());
}

} // namespace
