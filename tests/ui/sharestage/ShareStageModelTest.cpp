/*
 * Checks ShareStageModel::stage, which lays out a list of shares: a role, rectangle, caption and
 * button label per tile, the headline, the rail's rectangle and the index of the share that takes
 * the drawing canvas. The fixture's stage supplies a 1000 by 700 area and English wording, and the
 * expected numbers and texts follow from those. The tests go from one share to several without a
 * pin, then with one, and end with a pin out of range and an empty list.
 */
#include "ui/sharestage/ShareStageModel.h"

#include "foundation/Localization.h"

#include <gtest/gtest.h>

namespace {

using Role = ShareTileRole;

// Passing std::nullopt as dimensions makes a share whose picture size is unknown; the default is a
// 16:9 screen.
ScreenShare share(const QString &id, const QString &name, const QString &label = {},
                  std::optional<QSizeF> dimensions = QSizeF(1920, 1080))
{
    ScreenShare share;
    share.id = id;
    share.participantIdentity = name.toLower();
    share.participantName = name;
    share.label = label;
    share.dimensions = dimensions;
    return share;
}

class ShareStage : public ::testing::Test
{
protected:
    ShareStageModel::Stage stage(const QList<ScreenShare> &shares, std::optional<qsizetype> pinnedIndex,
                                 QSizeF size = {1000, 700}) const
    {
        return ShareStageModel::stage(shares, pinnedIndex, size, english);
    }

    static QList<Role> roles(const ShareStageModel::Stage &stage)
    {
        QList<Role> roles;
        for (const ShareStageTile &tile : stage.tiles) {
            roles.append(tile.role);
        }
        return roles;
    }

    Localization english {AppLanguage::en};
};

TEST_F(ShareStage, OneShareFillsTheStageAsAPlainPictureWithTheCanvasOverIt)
{
    const ShareStageModel::Stage one = stage({share("TR_a", "Ada")}, 0);

    ASSERT_EQ(one.tiles.size(), 1);
    const ShareStageTile &tile = one.tiles.first();
    EXPECT_EQ(tile.role, Role::spotlit);
    EXPECT_EQ(tile.rect, QRectF(0, 0, 1000, 700));
    EXPECT_FALSE(tile.isButton);
    EXPECT_TRUE(tile.caption.isEmpty());
    EXPECT_FALSE(tile.isInFront);
    EXPECT_EQ(one.canvasIndex, 0);
    EXPECT_EQ(one.headline, "Ada is sharing");
    EXPECT_FALSE(one.showsBackToGrid);
    // The left edge is 1000 - 200 - 9.6 = 790.4, and the height 668 is 700 less 16 above and 16
    // below.
    EXPECT_EQ(one.railRect, QRectF(1000 - 200 - 9.6, 16, 200, 668));
}

TEST_F(ShareStage, SeveralSharesWithoutAPinFormAGridLeftOfTheRail)
{
    const ShareStageModel::Stage grid = stage(
        {share("TR_a", "Ada"), share("TR_b", "Bo", "Window 1"), share("TR_c", "Cy", {}, std::nullopt)}, std::nullopt);

    EXPECT_EQ(roles(grid), QList<Role>({Role::grid, Role::grid, Role::grid}));
    for (const ShareStageTile &tile : grid.tiles) {
        // The rectangle is optional, so it is checked before being read; the third share has no
        // dimensions and still gets a place.
        ASSERT_TRUE(tile.rect);
        EXPECT_LE(tile.rect->right(), 1000 - ShareStageModel::kReservedRight + 0.001);
        EXPECT_TRUE(tile.isButton);
        EXPECT_FALSE(tile.isInFront);
    }
    EXPECT_EQ(grid.tiles.at(0).caption, "Ada");
    EXPECT_EQ(grid.tiles.at(1).caption, "Bo · Window 1");
    EXPECT_EQ(grid.tiles.at(1).buttonLabel, "Spotlight Bo · Window 1");
    EXPECT_EQ(grid.headline, "3 screens shared");
    EXPECT_FALSE(grid.showsBackToGrid);
    EXPECT_FALSE(grid.canvasIndex);
}

TEST_F(ShareStage, APinnedShareFillsTheStageWithTheOthersAsThumbnailsInFront)
{
    const ShareStageModel::Stage pinned
        = stage({share("TR_a", "Ada"), share("TR_b", "Bo", "Window 1"), share("TR_c", "Cy")}, 1);

    EXPECT_EQ(roles(pinned), QList<Role>({Role::thumbnail, Role::spotlit, Role::thumbnail}));
    EXPECT_EQ(pinned.tiles.at(1).rect, QRectF(0, 0, 1000, 700));
    // Thumbnails sit 16 from the left and the bottom: 700 - 16 - 64 = 620. The next one starts at
    // 16 + 112 + 8 = 136, so the pinned share between them in the list leaves no gap in the row.
    EXPECT_EQ(pinned.tiles.at(0).rect, QRectF(16, 620, 112, 64));
    EXPECT_EQ(pinned.tiles.at(2).rect, QRectF(136, 620, 112, 64));
    EXPECT_TRUE(pinned.tiles.at(0).isInFront);
    EXPECT_FALSE(pinned.tiles.at(1).isInFront);
    EXPECT_EQ(pinned.tiles.at(0).buttonLabel, "Show Ada large");
    EXPECT_FALSE(pinned.tiles.at(1).isButton);
    EXPECT_EQ(pinned.tiles.at(2).caption, "Cy");
    EXPECT_EQ(pinned.headline, "Bo is sharing") << "the headline never names the share's label";
    EXPECT_TRUE(pinned.showsBackToGrid);
    EXPECT_EQ(pinned.canvasIndex, 1);
}

TEST_F(ShareStage, APinOutsideTheSharesOrTheirPlacesShowsNoCanvas)
{
    // Index 5 with two shares names no tile, so there is nothing to lay the canvas over.
    EXPECT_FALSE(stage({share("TR_a", "Ada"), share("TR_b", "Bo")}, 5).canvasIndex);
    EXPECT_TRUE(stage({}, std::nullopt).tiles.isEmpty());
    EXPECT_TRUE(stage({}, std::nullopt).headline.isEmpty());
}

} // namespace
