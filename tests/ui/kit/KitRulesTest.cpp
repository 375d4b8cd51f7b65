/*
 * Checks the kit's rules that need no QML scene: how a monogram is cut, which measures and colours
 * the tables return, how children are broken into rows and placed, and how the slider snaps. Most
 * of it is tables of input and expected output run through static functions, with the input or a
 * label printed on failure. The two helpers build the sizes for the row tests and reduce the
 * resulting rows to bare indices.
 */
#include "support/QtPrinters.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/Monogram.h"
#include "ui/kit/PlendixMenuSliderRow.h"
#include "ui/kit/WebControls.h"

#include <gtest/gtest.h>

namespace {

TEST(Monogram, KeepsTheFirstCharactersOfTheTrimmedNameUpperCased)
{
    struct Case
    {
        const char *name;
        int maxInitials;
        const char *monogram;
    };
    // The order is trim, cut, upper-case. "  north room " loses its outer spaces, is cut to "no"
    // and becomes "NO"; the space between the words plays no part. A limit beyond the length, as
    // with "al" and 5, returns what there is.
    const Case cases[] = {
        {"  north room ", 2, "NO"},
        {"north room", 1, "N"},
        {"north room", 0, ""},
        {"", 2, ""},
        {" \t ", 2, ""},
        {"al", 5, "AL"},
        {"\u00DFen", 1, "SS"}, // cut first, then upper-cased to two letters
        {"\U0001F1E9\U0001F1EAx", 1, "\U0001F1E9\U0001F1EA"}, // a flag is one character
        {"e\u0301mile", 1, "E\u0301"}, // a letter with its combining accent
        {"\u00A0ana\u2003", 3, "ANA"}, // other horizontal spaces trim too
        {"\nana", 2, "\nA"}, // line breaks are not trimmed
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Monogram::of(QString::fromUtf8(c.name), c.maxInitials), QString::fromUtf8(c.monogram))
            << '"' << c.name << "\" " << c.maxInitials;
    }
}

TEST(AvatarTables, SizesAndStatusColours)
{
    EXPECT_EQ(WebControls::avatarMeasures(WebAvatarSize::xs).diameter, 24);
    EXPECT_EQ(WebControls::avatarMeasures(WebAvatarSize::xl).diameter, 80);
    EXPECT_EQ(WebControls::avatarMeasures(WebAvatarSize::lg).dot, 12);
    EXPECT_EQ(WebControls::avatarMeasures(WebAvatarSize::sm).fontSize, 12);
    EXPECT_EQ(WebControls::statusColour(WebAvatarStatus::offline), QColor(QStringLiteral("#5C6472")));
    EXPECT_EQ(WebControls::statusColour(WebAvatarStatus::speaking), QColor(QStringLiteral("#6E7CFF")));
    EXPECT_EQ(WebControls::badgeBackground(WebBadgeTone::neutral), QColor(QStringLiteral("#1E222B")));
    // QColor keeps alpha as an integer, so 0.15 may not come back exactly and is compared with a
    // tolerance.
    EXPECT_NEAR(WebControls::badgeBackground(WebBadgeTone::warning).alphaF(), 0.15, 0.01);
}

// Gives the children one common height, since row breaking is decided by widths alone.
QList<QSizeF> widths(std::initializer_list<double> widths, double height = 10)
{
    QList<QSizeF> sizes;
    for (const double width : widths) {
        sizes.append({width, height});
    }
    return sizes;
}

// Drops everything in a row but its child indices, so an expected result can be written as nested
// lists.
QList<QList<int>> rowIndices(const QList<QSizeF> &sizes, double maxWidth, double spacing)
{
    QList<QList<int>> indices;
    for (const FlowRows::Row &row : FlowRows::rows(sizes, maxWidth, spacing)) {
        indices.append(row.indices);
    }
    return indices;
}

TEST(FlowRows, BreaksWhenTheNextChildWouldPassTheWidth)
{
    struct Case
    {
        const char *what;
        QList<QSizeF> sizes;
        double maxWidth;
        QList<QList<int>> rows;
    };
    // The spacing is 10 throughout. Three children of 40 need 40+10+40+10+40 = 140 and just fit;
    // with 41 at the end it is 141, and the last one moves down. A child wider than the limit is
    // still placed, never dropped.
    const Case cases[] = {
        {"exact fit stays on one row", widths({40, 40, 40}), 140, {{0, 1, 2}}},
        {"one more point moves the last child down", widths({40, 40, 41}), 140, {{0, 1}, {2}}},
        {"width 0 puts every child on a row of its own", widths({10, 10, 10}), 0, {{0}, {1}, {2}}},
        {"an oversized child takes a row by itself", widths({20, 300, 20, 20}), 100, {{0}, {1}, {2, 3}}},
        {"no proposal puts everything on one row", widths({500, 500}), FlowRows::noProposal, {{0, 1}}},
        {"no children, no rows", {}, 100, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rowIndices(c.sizes, c.maxWidth, 10), c.rows) << c.what;
    }
}

TEST(FlowRows, SizesAndPlacesChildrenCentredInTheirRows)
{
    const QList<QSizeF> sizes {{40, 10}, {40, 30}, {50, 20}};
    // 40+10+40 = 90 fits in 100 but the next child would make it 150, so there are two rows, 30
    // and 20 high with a gap of 10. Without a proposal the width is the 150 the children need.
    EXPECT_EQ(FlowRows::size(sizes, 100, 10), QSizeF(100, 30 + 10 + 20)) << "takes the whole proposed width";
    EXPECT_EQ(FlowRows::size(sizes, FlowRows::noProposal, 10), QSizeF(150, 30));
    EXPECT_EQ(FlowRows::size({}, FlowRows::noProposal, 10), QSizeF(0, 0));
    EXPECT_EQ(FlowRows::size({}, 80, 10), QSizeF(80, 0));
    // The first child is 10 high in a row of 30, so it starts at (30-10)/2 = 10. The third opens
    // the second row at 30+10 = 40.
    const QList<QPointF> expected {{0, 10}, {50, 0}, {0, 40}};
    EXPECT_EQ(FlowRows::positions(sizes, 100, 10), expected) << "the short child sits on the tall one's middle";
}

TEST(MenuSlider, SnapsToFivesWithinZeroToTwoHundred)
{
    // Values go to the nearest multiple of five, so 137 drops to 135 and 138 rises to 140. Those
    // outside the range end at its limits.
    const std::pair<int, int> cases[]
        = {{137, 135}, {138, 140}, {2, 0}, {3, 5}, {-20, 0}, {250, 200}, {200, 200}, {33, 35}};
    for (const auto &[value, snapped] : cases) {
        EXPECT_EQ(PlendixMenuSlider::snapped(value), snapped) << value;
    }
}

} // namespace
