/*
 * Checks the numbers a bubble is drawn from: ring, glow, chips and font sizes as shares of its
 * diameter, gradient colours turned by its hue, and the pulse that swells the glow of a speaker.
 * Most lengths are a fraction of the diameter held within bounds, so the tables mix sizes inside
 * the bounds with sizes beyond them. The pulse is worked out from a point in time and handed to
 * the geometry as a plain value, which lets the tests set it directly.
 */
#include "ui/bubbles/BubbleGeometry.h"
#include "foundation/OKLCH.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The hue is fixed because the tests using this helper check lengths and opacities. The gradient
// test sets its own.
BubbleGeometry bubble(double diameter, bool isHighlighted = false, bool isSpeaking = false, double pulse = 0)
{
    return {.diameter = diameter, .hue = 200, .isHighlighted = isHighlighted, .isSpeaking = isSpeaking, .pulse = pulse};
}

TEST(BubbleGeometry, LengthsFollowTheDiameterWithinTheirBounds)
{
    struct Case
    {
        BubbleGeometry geometry;
        double ringWidth;
        double auraSpread;
    };
    // Silent, the ring is 0.012 and the spread 0.036 of the diameter: 56 gives 0.672 and 2.016.
    // Highlighting raises them to 0.018 and 0.083, so 160 gives 2.88 and 13.28. Speaking at 100
    // the spread runs from 14.2 to 21.3 with the pulse. At 500 even the lowest pulse would give
    // 71, above the cap of 60.
    const Case cases[] = {
        {bubble(56), 0.672, 2.016},
        {bubble(160, true), 2.88, 13.28},
        // A large silent bubble's glow and ring stop at their caps.
        {bubble(1000), 8, 14},
        {bubble(1000, true), 8, 28},
        // Speaking at 500 the spread is always the cap, whatever the pulse.
        {bubble(500, false, true, 0), 6, 60},
        {bubble(500, true, true, 1), 8, 60},
        // Speaking at 100 the glow swells with the pulse.
        {bubble(100, false, true, 0), 1.2, 14.2},
        {bubble(100, false, true, 1), 1.2, 21.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.geometry.diameter << (c.geometry.isHighlighted ? " highlighted" : "")
                                        << (c.geometry.isSpeaking ? " speaking" : "") << " pulse " << c.geometry.pulse);
        EXPECT_NEAR(c.geometry.ringWidth(), c.ringWidth, 1e-9);
        EXPECT_NEAR(c.geometry.auraSpread(), c.auraSpread, 1e-9);
        // The spread counts on both sides of the bubble, so 160 highlighted gives 160 + 2 * 13.28
        // = 186.56.
        EXPECT_NEAR(c.geometry.auraExtent(), c.geometry.diameter + 2 * c.auraSpread, 1e-9);
    }
    EXPECT_NEAR(bubble(160, true).auraExtent(), 186.56, 1e-9);
    EXPECT_NEAR(bubble(500, false, true, 0.5).auraExtent(), 620, 1e-9);
}

TEST(BubbleGeometry, ChipsKeepTheirSmallestSizesOnSmallBubbles)
{
    // At 56 the chip's share of 0.224 would be 12.5, so its minimum of 16 applies, while the inset
    // of 0.146 is still its own share, 8.176.
    const BubbleGeometry small = bubble(56);
    EXPECT_DOUBLE_EQ(small.rimChipDiameter(), 16);
    EXPECT_NEAR(small.rimChipInset(), 8.176, 1e-9);
    EXPECT_NEAR(small.diameter - small.rimChipInset(), 47.824, 1e-9) << "the microphone chip's centre";
    EXPECT_DOUBLE_EQ(small.screenChipDiameter(), 20);
    EXPECT_DOUBLE_EQ(small.statusIconSize(), 12);
    EXPECT_DOUBLE_EQ(small.handFontSize(), 13);
    EXPECT_DOUBLE_EQ(small.labelFontSize(), 11);

    // On a tiny bubble the inset is half the chip, so the chip stays inside.
    EXPECT_DOUBLE_EQ(bubble(40).rimChipInset(), 8);

    const BubbleGeometry large = bubble(200);
    EXPECT_NEAR(large.rimChipDiameter(), 44.8, 1e-9);
    EXPECT_NEAR(large.rimChipInset(), 29.2, 1e-9);
    EXPECT_NEAR(large.screenChipDiameter(), 56, 1e-9);
    EXPECT_NEAR(large.statusIconSize(), 28, 1e-9);
    EXPECT_NEAR(large.reactionFontSize(), 110, 1e-9);
}

TEST(BubbleGeometry, TheHoverNameStaysBetweenTenAndThirtyPoints)
{
    struct Case
    {
        double diameter;
        qsizetype nameLength;
        double size;
    };
    // The size is the smaller of a tenth of the diameter and what the name allows, 2 * (diameter -
    // 20) / (length / 2), then held between 10 and 30. For 160 with 80 characters that is 2 * 140
    // / 40 = 7. Counting an empty name as one character keeps the divisor above zero.
    const Case cases[] = {
        {56, 12, 10}, // 5.6 by the bubble, raised to 10
        {56, 0, 10}, // an empty name counts as one character
        {160, 4, 16}, // the bubble's tenth
        {160, 80, 10}, // a long name: 7, raised to 10
        {400, 40, 30}, // 38 by the name, cut to 30
        {400, 100, 15.2} // the name's fit: 2 × 380 / 50
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.diameter << " with " << c.nameLength << " characters");
        EXPECT_NEAR(bubble(c.diameter).hoverNameFontSize(c.nameLength), c.size, 1e-9);
    }
}

TEST(BubbleGeometry, GradientsTurnWithTheHue)
{
    BubbleGeometry geometry = bubble(120);
    geometry.hue = 300;

    const BubbleGeometry::ConicGradient ring = geometry.ringGradient();
    EXPECT_DOUBLE_EQ(ring.startAngle, 120);
    // The stops turn the hue by 0, 80, 160 and 240 degrees, wrapping at 360, so 300 + 80 becomes
    // 20. The last colour equals the first, which closes the ring without a seam.
    const QList<BubbleGeometry::Stop> expectedRing {
        {0, OKLCH::color(0.75, 0.18, 300)},   {0.25, OKLCH::color(0.75, 0.18, 20)}, {0.5, OKLCH::color(0.7, 0.16, 100)},
        {0.75, OKLCH::color(0.7, 0.16, 180)}, {1, OKLCH::color(0.75, 0.18, 300)},
    };
    EXPECT_EQ(ring.stops, expectedRing);

    const BubbleGeometry::RadialGradient fill = geometry.fillGradient();
    EXPECT_EQ(fill.centre, QPointF(0.3, 0.25));
    EXPECT_DOUBLE_EQ(fill.radius, 120);
    // Here the hue turns by 60 and 220: 300 + 60 wraps to 0 and 300 + 220 to 160.
    const QList<BubbleGeometry::Stop> expectedFill {
        {0, OKLCH::color(0.78, 0.18, 300)},
        {0.45, OKLCH::color(0.55, 0.14, 0)},
        {1, OKLCH::color(0.35, 0.1, 160)},
    };
    EXPECT_EQ(fill.stops, expectedFill);

    EXPECT_DOUBLE_EQ(BubbleGeometry::turned(350, 80), 70);
    // A plain remainder would keep the minus sign, so negative hues need bringing back into the
    // circle.
    EXPECT_DOUBLE_EQ(BubbleGeometry::turned(-20, 0), 340);
    EXPECT_DOUBLE_EQ(BubbleGeometry::turned(359.5, 240), 239.5);
}

TEST(BubbleGeometry, TheGlowBrightensWithThePulseOnlyWhileSpeaking)
{
    // The first stop lies at the centre. It is 0.25 while silent, and 0.55 plus a quarter of the
    // pulse while speaking, so a full pulse gives 0.8.
    const auto centreOpacity
        = [](const BubbleGeometry &geometry) { return geometry.auraGradient().stops.front().opacity; };
    EXPECT_DOUBLE_EQ(centreOpacity(bubble(100)), 0.25);
    EXPECT_DOUBLE_EQ(centreOpacity(bubble(100, true, false, 1)), 0.25);
    EXPECT_DOUBLE_EQ(centreOpacity(bubble(100, false, true, 0)), 0.55);
    EXPECT_DOUBLE_EQ(centreOpacity(bubble(100, false, true, 1)), 0.8);

    const BubbleGeometry::RadialGradient glow = bubble(100, true).auraGradient();
    EXPECT_DOUBLE_EQ(glow.radius, bubble(100, true).auraExtent() / 2);
    ASSERT_EQ(glow.stops.size(), 2);
    EXPECT_DOUBLE_EQ(glow.stops.back().location, 0.65);
    EXPECT_DOUBLE_EQ(glow.stops.back().opacity, 0);
}

TEST(BubbleGeometry, ThePulseRunsOneCycleEveryQuarterTurnOfPi)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // addMSecs takes whole milliseconds, so the seconds are rounded. That moves the time by up to
    // half a millisecond, which is why the peaks below get a wider tolerance.
    const auto after = [&](double seconds) { return reference.addMSecs(std::llround(seconds * 1000)); };
    // The pulse matches 0.5 + 0.5 * sin(4t), with t in seconds since this reference: 0.5 at the
    // start, 1 at π/8 and 0 at 3π/8.
    EXPECT_NEAR(BubbleGeometry::pulseAt(reference), 0.5, 1e-9);
    EXPECT_NEAR(BubbleGeometry::pulseAt(after(std::numbers::pi / 8)), 1, 1e-6);
    EXPECT_NEAR(BubbleGeometry::pulseAt(after(3 * std::numbers::pi / 8)), 0, 1e-6);
    const QDateTime later = QDateTime(QDate(2026, 12, 14), QTime(23, 0), QTimeZone::utc());
    // π/2 seconds are about 1570.8 ms. Using 1571 is off by 0.2 ms, which changes the pulse by
    // less than 0.001.
    EXPECT_NEAR(BubbleGeometry::pulseAt(later), BubbleGeometry::pulseAt(later.addMSecs(1571)), 1e-3)
        << "one cycle lasts π/2 seconds";
    EXPECT_GE(BubbleGeometry::pulseAt(later), 0);
    EXPECT_LE(BubbleGeometry::pulseAt(later), 1);
}

} // namespace
