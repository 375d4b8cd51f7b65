/*
 * Checks the arithmetic and drawing of strokes through the functions of StrokePainting: how
 * opacity follows age, how pointer positions map to fractions of the picture and back, how points
 * become smoothed paths, and which colour and which strokes are used. Tests that need a Stroke
 * start from strokeSettledAt() and change the fields they care about. Times are plain durations
 * passed in by the test, so nothing waits on a real clock. The last test paints into a QImage and
 * reads single pixels back.
 */
#include "ui/sharestage/StrokePainting.h"

#include "foundation/OKLCH.h"
#include "share/ShareStageLayout.h"
#include "ui/kit/DrawingColor.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using StrokePainting::Time;

// Colour is left untouched here; the tests whose result depends on it set or reset it themselves.
Stroke strokeSettledAt(Time settledAt, bool isComplete)
{
    Stroke stroke;
    stroke.id = QStringLiteral("s");
    stroke.shareId = QStringLiteral("TR_a");
    stroke.authorIdentity = QStringLiteral("ada");
    stroke.widthFactor = 0.0038;
    stroke.points = {{0.5, 0.5}};
    stroke.isComplete = isComplete;
    stroke.settledAt = settledAt;
    return stroke;
}

TEST(StrokePainting, AFinishedStrokeShowsFullyThenFadesAndAnUnfinishedOneWaitsLonger)
{
    struct Case
    {
        bool isComplete;
        Time age;
        double opacity;
    };
    // The figures fit a fade of 1200 ms after a hold of 1500 ms for a finished stroke and 2700 ms
    // for an unfinished one. At age 2100 ms a finished stroke is 600 ms into its fade, so 1 - 600
    // / 1200 = 0.5; an unfinished one gets there at 3300 ms.
    const Case cases[] = {
        {true, 0ms, 1.0},     {true, 1500ms, 1.0},  {true, 2100ms, 0.5},  {true, 2700ms, 0.0},  {true, 5000ms, 0.0},
        {false, 2000ms, 1.0}, {false, 2700ms, 1.0}, {false, 3300ms, 0.5}, {false, 3900ms, 0.0},
    };
    for (const Case &c : cases) {
        const Stroke stroke = strokeSettledAt(10s, c.isComplete);
        EXPECT_NEAR(StrokePainting::opacity(stroke, 10s + c.age), c.opacity, 1e-9)
            << "complete " << c.isComplete << " at age " << c.age.count() << " ms";
    }
    // The time given here is thrown away by the reset: with settledAt empty there is no age to
    // fade by.
    Stroke unsettled = strokeSettledAt(0ms, true);
    unsettled.settledAt.reset();
    EXPECT_EQ(StrokePainting::opacity(unsettled, 1h), 1.0) << "a stroke that never settled never fades";
}

TEST(StrokePainting, PointsAreFractionsOfThePictureAsShownAndDragsBeyondItFollowItsEdge)
{
    // Fitted to a width of 1000, the picture is 1000 * 1080 / 1920 = 562.5 high, which leaves
    // (1000 - 562.5) / 2 = 218.75 above and below it.
    const QRectF content = ShareStageLayout::containedRect({1000, 1000}, {1920, 1080});
    ASSERT_EQ(content, QRectF(0, 218.75, 1000, 562.5));

    struct Case
    {
        QPointF at;
        DrawingPoint expected;
    };
    // Each axis is clamped on its own. At (250, 990) y lies past the bottom edge at 781.25 and
    // becomes 1 while x stays 0.25; at (-40, 300) x becomes 0 while y stays 81.25 / 562.5, about
    // 0.144.
    const Case cases[] = {
        {{0, 0}, {0, 0}},
        {{500, 500}, {0.5, 0.5}},
        {{1000, 781.25}, {1, 1}},
        {{250, 990}, {0.25, 1}},
        {{-40, 300}, {0, (300 - 218.75) / 562.5}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StrokePainting::normalised(c.at, content), c.expected) << c.at.x() << ", " << c.at.y();
        // Clamping loses how far outside a point was, so the way back is checked just for points
        // strictly inside, here (500, 500).
        if (c.expected.x > 0 && c.expected.x < 1 && c.expected.y > 0 && c.expected.y < 1) {
            EXPECT_EQ(StrokePainting::place(c.expected, content), c.at);
        }
    }
    // A picture without width gives the origin on both axes, although y alone would have come to
    // (40 - 10) / 50 = 0.6.
    EXPECT_EQ(StrokePainting::normalised({30, 40}, QRectF(10, 10, 0, 50)), (DrawingPoint {0, 0}));
    // NaN is replaced on its own axis and does not spoil the other: y is still 40 / 100.
    EXPECT_EQ(StrokePainting::normalised({qQNaN(), 40}, QRectF(0, 0, 100, 100)), (DrawingPoint {0, 0.4}));
}

TEST(StrokePainting, LinesScaleWithThePictureButNeverThinnerThanTwoPoints)
{
    EXPECT_NEAR(StrokePainting::lineWidth(0.0038, 1000), 3.8, 1e-9);
    // 0.0038 * 400 would be 1.52, which is raised to the minimum of 2.
    EXPECT_EQ(StrokePainting::lineWidth(0.0038, 400), 2.0);
    EXPECT_NEAR(StrokePainting::lineWidth(1.0 * StrokePainting::kWidthScale, 1000), 3.8, 1e-9);
}

TEST(StrokePainting, ACurveRunsThroughTheMidpointsEndsOnTheLastPointAndIsCutIntoRuns)
{
    EXPECT_TRUE(StrokePainting::smoothedRuns({}).isEmpty());

    const QList<QPainterPath> segment = StrokePainting::smoothedRuns({{0, 0}, {10, 0}});
    ASSERT_EQ(segment.size(), 1);
    // One moveTo and one lineTo: two points leave no inner point to bend around.
    ASSERT_EQ(segment.first().elementCount(), 2);
    EXPECT_TRUE(segment.first().elementAt(1).isLineTo());
    EXPECT_EQ(segment.first().currentPosition(), QPointF(10, 0));

    // The inner points serve as control points: the path bends round (10, 0) to the midpoint (10,
    // 5), round (10, 10) to (15, 10), then runs straight to (20, 10).
    const QList<QPainterPath> curve = StrokePainting::smoothedRuns({{0, 0}, {10, 0}, {10, 10}, {20, 10}});
    ASSERT_EQ(curve.size(), 1);
    EXPECT_EQ(curve.first().currentPosition(), QPointF(20, 10));
    // Through the midpoint of the second and third points, not through the
    // second point itself.
    EXPECT_TRUE(curve.first().intersects(QRectF(9.5, 4.5, 1, 1)));
    EXPECT_FALSE(curve.first().intersects(QRectF(9.6, -0.4, 0.8, 0.8)));

    // Five curves and the closing line, two segments a run: each run starts
    // where the one before ended.
    const QList<QPointF> zigzag {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {30, 20}, {30, 30}};
    // Seven points have five inner ones, hence five curves and a line; six segments at two a run
    // make three runs.
    const QList<QPainterPath> runs = StrokePainting::smoothedRuns(zigzag, 2);
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs.first().elementAt(0), QPointF(0, 0));
    // Each run is a path of its own, so a start that differed from the previous end would show as
    // a gap in the line.
    for (qsizetype i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(QPointF(runs.at(i).elementAt(0)), runs.at(i - 1).currentPosition()) << "run " << i;
    }
    EXPECT_EQ(runs.last().currentPosition(), QPointF(30, 30));
}

// Points a round line covers anyway cost painting time and show nothing:
// within a quarter of the width, or a point, of the last one kept.
TEST(StrokePainting, PointsCrowdingTheLastOneKeptAreLeftOutButNeverTheEnds)
{
    const QList<QPointF> points {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {9, 0}, {9.5, 0}};
    // A quarter of 16 is 4, so 1, 2 and 3 are dropped and 4, exactly at the limit, is kept. 9.5 is
    // just 0.5 past 9 but stays as the last point.
    EXPECT_EQ(StrokePainting::uncrowded(points, 16), (QList<QPointF> {{0, 0}, {4, 0}, {9, 0}, {9.5, 0}}));
    // A quarter of 2 is 0.5, so the limit of one point takes over, and points exactly 1 apart
    // stay.
    EXPECT_EQ(StrokePainting::uncrowded(points, 2),
              (QList<QPointF> {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {9, 0}, {9.5, 0}}))
        << "never closer than a point";
    EXPECT_EQ(StrokePainting::uncrowded({{5, 5}}, 16), (QList<QPointF> {{5, 5}}));
    EXPECT_TRUE(StrokePainting::uncrowded({}, 16).isEmpty());
}

TEST(StrokePainting, ColourIsTheStrokesOwnElseItsAuthorsHue)
{
    Stroke stroke = strokeSettledAt(0ms, true);
    const QHash<QString, double> hues {{QStringLiteral("ada"), 290}};

    stroke.color = QStringLiteral("#FF5A67");
    EXPECT_EQ(StrokePainting::colour(stroke, hues), QColor(0xFF, 0x5A, 0x67));
    // Text that is no colour gives black rather than the author's hue: the hue is used when no
    // colour is set at all.
    stroke.color = QStringLiteral("not a colour");
    EXPECT_EQ(StrokePainting::colour(stroke, hues), QColor(Qt::black));
    stroke.color.reset();
    EXPECT_EQ(StrokePainting::colour(stroke, hues), drawingColor(OKLCH::color(0.72, 0.19, 290)));
    // An author without an entry gets hue 200, with the same lightness and chroma.
    EXPECT_EQ(StrokePainting::colour(stroke, {}), drawingColor(OKLCH::color(0.72, 0.19, 200)))
        << "an author who left the call";

    // Unlike colour(), penColour() has no fallback hue: an unknown hue gives no colour. A known
    // one comes back as hex text.
    EXPECT_EQ(StrokePainting::penColour(std::nullopt), std::nullopt);
    EXPECT_EQ(StrokePainting::penColour(290), OKLCH::color(0.72, 0.19, 290).hex);
    EXPECT_TRUE(StrokePainting::penColour(130)->startsWith(QLatin1Char('#')));
}

TEST(StrokePainting, OnABurnedInShareOnlyTheLocalUsersOwnStrokesShowUntilTheClaimLapses)
{
    Stroke own = strokeSettledAt(0ms, true);
    Stroke others = own;
    others.authorIdentity = QStringLiteral("bo");
    const QList<Stroke> strokes {own, others};
    BurnInRegistry burnIn;
    burnIn.claims.insert(QStringLiteral("TR_a"), 10s);

    // The claim stamped 10 s still holds at 14.9 s and has lapsed by 15 s.
    EXPECT_EQ(StrokePainting::shown(strokes, QStringLiteral("TR_a"), burnIn, QStringLiteral("ada"), 14900ms),
              QList<Stroke> {own});
    // Without a local identity no stroke counts as the user's own, so the claim hides them all.
    EXPECT_TRUE(StrokePainting::shown(strokes, QStringLiteral("TR_a"), burnIn, std::nullopt, 14900ms).isEmpty());
    EXPECT_EQ(StrokePainting::shown(strokes, QStringLiteral("TR_a"), burnIn, QStringLiteral("ada"), 15s), strokes);
    // TR_b carries no claim, so nothing is hidden. Both strokes name TR_a and still come back:
    // shown() does not pick strokes by their shareId.
    EXPECT_EQ(StrokePainting::shown(strokes, QStringLiteral("TR_b"), burnIn, QStringLiteral("ada"), 11s), strokes);
}

TEST(StrokePainting, ADotIsTheLineWidthWithADarkHaloAndFadedStrokesPaintNothing)
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    Stroke dot = strokeSettledAt(0ms, true);
    dot.color = QStringLiteral("#00FF00");
    dot.widthFactor = 0.1; // 10 points over a 100-point picture
    Stroke faded = dot;
    faded.points = {{0.1, 0.1}, {0.9, 0.1}};
    // Settled 10 s before the paint time of 0 ms, well past the 2700 ms at which a finished stroke
    // is gone. Its line would cross (50, 10), the pixel read last.
    faded.settledAt = -10s;
    {
        // The inner block destroys the painter, and so ends painting, before the image is read.
        QPainter painter(&image);
        StrokePainting::paint(painter, {dot, faded}, QRectF(0, 0, 100, 100), 0ms, {});
    }
    EXPECT_EQ(image.pixelColor(50, 50), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(53, 50), QColor(0, 255, 0));
    // A radius of 5 around (50, 50) ends the green at x = 55, so this pixel lies in the halo, and
    // x = 58 is already beyond it.
    const QColor halo = image.pixelColor(55, 50);
    EXPECT_LT(halo.lightness(), 200) << "the ring just outside the dot is darkened";
    EXPECT_EQ(image.pixelColor(58, 50), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::white)) << "a faded stroke is not drawn";
}

} // namespace
