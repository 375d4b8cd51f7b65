/*
 * Checks OKLCH::color, the conversion from lightness, chroma and hue to an sRGB colour, against
 * known results. One test compares only the hex text, through hexOf; the other looks at the
 * channels beside it, including colours that sRGB cannot show.
 */
#include "foundation/OKLCH.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

QString hexOf(double lightness, double chroma, double hue)
{
    return OKLCH::color(lightness, chroma, hue).hex;
}

TEST(OKLCH, ConvertsThroughOKLabToClampedSRGB)
{
    struct Case
    {
        double lightness, chroma, hue;
        const char *hex;
    };
    const Case cases[] = {
        {1, 0, 0, "#FFFFFF"},          {0, 0, 0, "#000000"},         {0.5, 0, 0, "#636363"},
        {0.58, 0.22, 28, "#DF2321"},   {0.72, 0.19, 200, "#00C5D3"}, // linear red is negative and clamps to 0
        {0.16, 0.012, 280, "#0C0D12"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hexOf(c.lightness, c.chroma, c.hue), QString::fromLatin1(c.hex))
            << c.lightness << ' ' << c.chroma << ' ' << c.hue;
    }
}

TEST(OKLCH, ChannelsAreTheClampedValuesTheHexRounds)
{
    const PlendixColor outOfGamut = OKLCH::color(0.72, 0.19, 200);
    // Exact equality holds because clamping yields 0 itself, not a small remainder.
    EXPECT_EQ(outOfGamut.red, 0.0);
    // The channels stay unrounded: only green * 255, rounded, gives the 0xC5 of "#00C5D3".
    EXPECT_EQ(std::lround(outOfGamut.green * 255), 0xC5);
    EXPECT_EQ(std::lround(outOfGamut.blue * 255), 0xD3);
    const PlendixColor overWhite = OKLCH::color(1.2, 0, 0);
    // Lightness 1.2 lies above white, so all three channels clamp to 1.
    EXPECT_EQ(overWhite, (PlendixColor {1, 1, 1, QStringLiteral("#FFFFFF")}));
}

} // namespace
