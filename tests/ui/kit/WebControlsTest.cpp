/*
 * Pins down the colours and measures that WebControls returns for its variants, tones and sizes.
 * The functions are called directly, without a scene, and the expected values stand in tables with
 * one row per combination of inputs. Colours are compared as text made by rgba(), so a failure
 * prints a readable value and covers opacity as well as hue.
 */
#include "ui/kit/WebControls.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QString rgba(const QColor &color)
{
    return color.alpha() == 0
        ? QStringLiteral("clear")
        : color.name(QColor::HexRgb).toUpper() + QStringLiteral("@%1").arg(color.alphaF(), 0, 'f', 2);
}

TEST(WebControls, ButtonColoursByVariantHoverAndEnabled)
{
    struct Case
    {
        WebButtonVariant variant;
        bool hovered, enabled;
        const char *fill, *foreground;
    };
    using V = WebButtonVariant;
    // The disabled rows share one grey foreground, but their fills differ: primary and danger turn
    // to the same dark fill, secondary keeps its idle fill and ghost stays clear.
    const Case cases[] = {
        {V::primary, false, true, "#6E7CFF@1.00", "#FFFFFF@1.00"},
        {V::primary, true, true, "#6E7CFF@0.86", "#FFFFFF@1.00"},
        {V::primary, false, false, "#262B36@1.00", "#5C6472@1.00"},
        {V::primary, true, false, "#262B36@1.00", "#5C6472@1.00"}, // hover counts only while enabled
        {V::secondary, false, true, "#1E222B@1.00", "#FFFFFF@1.00"},
        {V::secondary, true, true, "#262B36@1.00", "#FFFFFF@1.00"},
        {V::secondary, true, false, "#1E222B@1.00", "#5C6472@1.00"},
        {V::ghost, false, true, "clear", "#B6BDC9@1.00"},
        {V::ghost, true, true, "#1E222B@1.00", "#FFFFFF@1.00"},
        {V::ghost, true, false, "clear", "#5C6472@1.00"},
        {V::danger, false, true, "#FF5A67@1.00", "#FFFFFF@1.00"},
        {V::danger, true, true, "#FF5A67@0.88", "#FFFFFF@1.00"},
        {V::danger, true, false, "#262B36@1.00", "#5C6472@1.00"},
    };
    for (const Case &c : cases) {
        const auto where = testing::Message() << int(c.variant) << " hovered " << c.hovered << " enabled " << c.enabled;
        EXPECT_EQ(rgba(WebControls::buttonFill(c.variant, c.hovered, c.enabled)), QString::fromLatin1(c.fill)) << where;
        EXPECT_EQ(rgba(WebControls::buttonForeground(c.variant, c.hovered, c.enabled)),
                  QString::fromLatin1(c.foreground))
            << where;
    }
}

TEST(WebControls, IconToneColoursAndRings)
{
    struct Case
    {
        WebIconTone tone;
        bool hovered;
        const char *fill, *symbol;
    };
    // On hover, accent and danger keep their white symbol and only lower the opacity of the fill,
    // whereas neutral changes both colours.
    const Case cases[] = {
        {WebIconTone::neutral, false, "#1E222B@1.00", "#B6BDC9@1.00"},
        {WebIconTone::neutral, true, "#262B36@1.00", "#FFFFFF@1.00"},
        {WebIconTone::accent, false, "#6E7CFF@1.00", "#FFFFFF@1.00"},
        {WebIconTone::accent, true, "#6E7CFF@0.86", "#FFFFFF@1.00"},
        {WebIconTone::danger, false, "#FF5A67@1.00", "#FFFFFF@1.00"},
        {WebIconTone::danger, true, "#FF5A67@0.88", "#FFFFFF@1.00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rgba(WebControls::iconFill(c.tone, c.hovered)), QString::fromLatin1(c.fill)) << int(c.tone);
        EXPECT_EQ(rgba(WebControls::iconForeground(c.tone, c.hovered)), QString::fromLatin1(c.symbol)) << int(c.tone);
    }
    EXPECT_EQ(rgba(WebControls::buttonFocusRing(WebButtonVariant::danger)), QStringLiteral("#FF5A67@1.00"));
    EXPECT_EQ(rgba(WebControls::buttonFocusRing(WebButtonVariant::ghost)), QStringLiteral("#6E7CFF@1.00"));
    // The first argument wins over the second: with both true the ring is the red one, and only
    // with both false is there none.
    EXPECT_EQ(rgba(WebControls::inputRing(true, false)), QStringLiteral("#FF5A67@1.00"));
    EXPECT_EQ(rgba(WebControls::inputRing(true, true)), QStringLiteral("#FF5A67@1.00"));
    EXPECT_EQ(rgba(WebControls::inputRing(false, true)), QStringLiteral("#6E7CFF@1.00"));
    EXPECT_EQ(rgba(WebControls::inputRing(false, false)), QStringLiteral("clear"));
}

TEST(WebControls, MeasuresBySize)
{
    struct Case
    {
        WebControlSize size;
        double height, padding, radius, title, circle;
    };
    // A circle's radius is half the control's height, 32 giving 16, while a square icon button
    // shares the radius of a text button of its size.
    const Case cases[] = {
        {WebControlSize::sm, 32, 12, 11, 14, 16},
        {WebControlSize::md, 40, 16, 13, 14, 20},
        {WebControlSize::lg, 48, 24, 16, 18, 24},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WebControls::controlHeight(c.size), c.height);
        EXPECT_EQ(WebControls::buttonPadding(c.size), c.padding);
        EXPECT_EQ(WebControls::buttonRadius(c.size), c.radius);
        EXPECT_EQ(WebControls::buttonTitleSize(c.size), c.title);
        EXPECT_EQ(WebControls::iconRadius(c.size, WebIconShape::circle), c.circle);
        EXPECT_EQ(WebControls::iconRadius(c.size, WebIconShape::square), c.radius);
    }
    EXPECT_EQ(WebControls::sizeNamed(QStringLiteral("lg")), WebControlSize::lg);
    // Names match by exact case. One that is not known gives no value instead of a default size,
    // so the choice of a fallback is left to the caller.
    EXPECT_EQ(WebControls::sizeNamed(QStringLiteral("LG")), std::nullopt);
    EXPECT_EQ(WebControls::variantNamed(QStringLiteral("ghost")), WebButtonVariant::ghost);
}

} // namespace
