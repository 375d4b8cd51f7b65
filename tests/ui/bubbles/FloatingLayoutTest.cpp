/*
 * Pins the arithmetic behind the floating panel with plain values and no window: how the height
 * sets the scale, how wide the panel wants to be, how many tiles fit, which tiles make up the row,
 * and where the panel may snap. The expected numbers are mostly written out, so a changed layout
 * constant shows up here. The panel's own tests build on the same functions.
 */
#include "ui/bubbles/FloatingLayout.h"
#include "ui/bubbles/FloatingTileItem.h"
#include "ui/bubbles/SnapAnchor.h"

#include <gtest/gtest.h>

namespace {

CallParticipant person(const QString &id, double hue)
{
    CallParticipant participant;
    participant.id = id;
    participant.hue = hue;
    return participant;
}

ScreenShare shareBy(const QString &id, const QString &owner)
{
    ScreenShare share;
    share.id = id;
    share.participantIdentity = owner;
    return share;
}

TEST(FloatingLayout, ScaleFollowsTheHeightWithinItsRange)
{
    // The scale is the height over 260, held between 0.8 and 1.3: 208 / 260 is exactly 0.8 and 338
    // / 260 exactly 1.3, so heights beyond those stop there.
    EXPECT_DOUBLE_EQ(FloatingLayout::scale(260), 1.0);
    EXPECT_DOUBLE_EQ(FloatingLayout::scale(100), 0.8);
    EXPECT_DOUBLE_EQ(FloatingLayout::scale(208), 0.8);
    EXPECT_DOUBLE_EQ(FloatingLayout::scale(338), 1.3);
    EXPECT_DOUBLE_EQ(FloatingLayout::scale(900), 1.3);
}

TEST(FloatingLayout, AutomaticWidthsRoundUpAndOneTileKeepsTheNarrowestWidth)
{
    struct Case
    {
        int visible;
        bool hasPagination;
        qreal scale;
        qreal width;
    };
    // From two tiles on, a further tile adds 187 at scale 1 (412, 599, 786) and the pager 70. One
    // tile would come to 225 by that rule, so the narrowest width of 320 takes over. That floor is
    // not 320 at every scale: the last case gives 262.
    for (const Case &c :
         {Case {0, false, 1, 320}, Case {1, false, 1, 320}, Case {2, false, 1, 412}, Case {3, false, 1, 599},
          Case {4, false, 1, 786}, Case {4, true, 1, 856}, Case {4, true, 1.3, 1075}, Case {1, true, 0.8, 262}}) {
        EXPECT_EQ(FloatingLayout::autoWidth(c.visible, c.hasPagination, c.scale), c.width)
            << c.visible << " tiles, pager " << c.hasPagination << ", scale " << c.scale;
    }
}

TEST(FloatingLayout, VisibleCountsFollowWidthAndTheFourTileLimit)
{
    struct Case
    {
        int tiles;
        qreal width;
        qreal height;
        int count;
    };
    // Even 10 points show one tile. Five tiles in 786 lose 70 to the pager, and the 716 left hold
    // three (599) but not four (786).
    for (const Case &c : {Case {0, 1075, 260, 0}, Case {1, 10, 260, 1}, Case {3, 599, 260, 3}, Case {3, 597, 260, 2},
                          // Five fit by width without a pager, but four is the most.
                          Case {5, 1075, 260, 4},
                          // Four fit without the pager; five need it, and it leaves room for three.
                          Case {4, 786, 260, 4}, Case {5, 786, 260, 3}, Case {9, 240, 208, 1}}) {
        EXPECT_EQ(FloatingLayout::visibleCount(c.tiles, c.width, c.height), c.count)
            << c.tiles << " tiles in " << c.width << " x " << c.height;
    }
    // capacity() counts by width alone: it may say five, and the limit of four comes from
    // visibleCount().
    EXPECT_EQ(FloatingLayout::capacity(949, 1), 5);
    EXPECT_EQ(FloatingLayout::capacity(100, 1), 1);
}

TEST(FloatingTileItem, RowHoldsParticipantsThenSharesInTheirOwnersHues)
{
    const QList<CallParticipant> people {person("ada", 290), person("bo", 70), person("ada", 20)};
    const QList<ScreenShare> shares {shareBy("s1", "bo"), shareBy("s2", "ada"), shareBy("s3", "gone")};

    const QList<FloatingTileItem> row = FloatingTileItem::row(people, shares);

    QStringList ids;
    for (const FloatingTileItem &tile : row) {
        ids.append(tile.id());
    }
    // Both entries for ada stay in the row. Shares get the prefix screen: in front of their own
    // id, which sets them apart from participants.
    EXPECT_EQ(ids, (QStringList {"ada", "bo", "ada", "screen:s1", "screen:s2", "screen:s3"}));
    EXPECT_EQ(row[3].share()->hue, 70);
    EXPECT_EQ(row[4].share()->hue, 290) << "the first entry of a repeated id gives the hue";
    EXPECT_EQ(row[5].share()->hue, FloatingTileItem::kUnknownOwnerHue);
    EXPECT_TRUE(FloatingTileItem::row({}, {}).isEmpty());
}

// The area starts at y 25, so an origin that left out the area's offset would not pass. Its bottom
// edge is 825, which makes 625 the lowest origin for a panel 200 high.
const QRectF kArea(0, 25, 1000, 800);

TEST(SnapAnchor, OriginsCentreThePanelOnTheAnchorAndKeepItInside)
{
    const QSizeF panel(400, 200);
    EXPECT_EQ(SnapAnchors::origin(SnapAnchor::bottomCentre, kArea, panel), QPointF(300, 625))
        << "pushed up off the bottom edge";
    EXPECT_EQ(SnapAnchors::origin(SnapAnchor::topCentre, kArea, panel), QPointF(300, 25))
        << "the top row would stick out above, so it moves down to the top edge";
    EXPECT_EQ(SnapAnchors::origin(SnapAnchor::topLeft, kArea, panel), QPointF(0, 25));
    EXPECT_EQ(SnapAnchors::origin(SnapAnchor::bottomRight, kArea, panel), QPointF(600, 625));

    // Larger than the area: the top-right corner stays inside.
    const QPointF tall = SnapAnchors::origin(SnapAnchor::bottomLeft, kArea, QSizeF(1200, 900));
    // When the panel cannot fit, the right and top edges win: x is 1000 - 1200 = -200.
    EXPECT_EQ(tall, QPointF(-200, 25));
}

TEST(SnapAnchor, NearestGoesByTheFramesCentreAndTiesGoToTheEarlierAnchor)
{
    const QSizeF panel(200, 100);
    for (const SnapAnchor anchor : SnapAnchors::kAll) {
        const QPointF centre = SnapAnchors::point(anchor, kArea);
        const QRectF frame(centre - QPointF(100, 50), panel);
        EXPECT_EQ(SnapAnchors::nearest(frame.translated(7, -9), kArea), anchor)
            << SnapAnchors::name(anchor).toStdString();
    }
    const QPointF halfway
        = (SnapAnchors::point(SnapAnchor::topLeft, kArea) + SnapAnchors::point(SnapAnchor::topCentre, kArea)) / 2;
    EXPECT_EQ(SnapAnchors::nearest(QRectF(halfway - QPointF(100, 50), panel), kArea), SnapAnchor::topLeft);
}

TEST(SnapAnchor, NamesAreTheStoredTexts)
{
    QStringList names;
    for (const SnapAnchor anchor : SnapAnchors::kAll) {
        names.append(SnapAnchors::name(anchor));
        EXPECT_EQ(SnapAnchors::fromName(names.last()), anchor);
    }
    // The panel writes these texts to its settings, so renaming one would orphan places already
    // saved. The match is exact, down to upper and lower case.
    EXPECT_EQ(names, (QStringList {"topLeft", "topCentre", "topRight", "bottomLeft", "bottomCentre", "bottomRight"}));
    EXPECT_EQ(SnapAnchors::fromName("bottomcentre"), std::nullopt);
    EXPECT_EQ(SnapAnchors::fromName(""), std::nullopt);
}

} // namespace
