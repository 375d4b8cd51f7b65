/*
 * Checks that the kit's colours agree with the values they stand for. The web colours are compared
 * with a fresh OKLCH conversion and with a written hex, the token constants with what the parser
 * makes of their own hex.
 */
#include "foundation/OKLCH.h"
#include "support/QtPrinters.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/WebColors.h"

#include <gtest/gtest.h>

namespace {

TEST(Web, SurfaceColoursAreTheirOKLCHValues)
{
    struct Case
    {
        const char *name;
        // A function returning a reference, so the test can also compare addresses.
        const PlendixColor &(*color)();
        double lightness, chroma;
        const char *hex;
    };
    const Case cases[] = {
        {"inkOnCard", Web::inkOnCard, 0.97, 0.005, "#F4F5F8"},
        {"roomCard", Web::roomCard, 0.16, 0.012, "#0C0D12"},
        {"roomCardHover", Web::roomCardHover, 0.18, 0.014, "#101118"},
        {"createCard", Web::createCard, 0.145, 0.012, "#090A0F"},
        {"createCardHover", Web::createCardHover, 0.17, 0.012, "#0E0F15"},
        {"createCardTitle", Web::createCardTitle, 0.58, 0.01, "#797A80"},
        {"createCardTitleHover", Web::createCardTitleHover, 0.78, 0.01, "#B6B7BE"},
        {"createCardPlus", Web::createCardPlus, 0.22, 0.016, "#191A22"},
        {"createCardPlusHover", Web::createCardPlusHover, 0.26, 0.018, "#22232D"},
        {"overflowChip", Web::overflowChip, 0.24, 0.018, "#1D1E28"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.color().hex, QString::fromLatin1(c.hex)) << c.name;
        // All of these colours share the hue 280; only lightness and chroma vary.
        EXPECT_EQ(c.color(), OKLCH::color(c.lightness, c.chroma, 280)) << c.name;
        // Two calls must give the same address, so callers may hold on to the reference.
        EXPECT_EQ(&c.color(), &c.color()) << c.name << " is converted once and kept";
    }
}

// The constants carry channels rounded to six places; each must still name
// the byte its hex gives, or a view would draw another colour than the token.
TEST(Tokens, ChannelsAgreeWithTheirHex)
{
    using namespace Tokens::Colors;
    // A new colour token has to be added here by hand to be checked.
    const PlendixColor *tokens[]
        = {&bg,     &surface, &elevated,      &hover,           &faint,       &accent,        &success,
           &danger, &warning, &Text::primary, &Text::secondary, &Text::muted, &Text::disabled};
    for (const PlendixColor *token : tokens) {
        const PlendixColor parsed = PlendixColor::fromHex(token->hex);
        const std::string hex = token->hex.toStdString();
        EXPECT_TRUE(token->hex.startsWith(u'#')) << hex;
        // Half a unit of the sixth decimal place, the most that rounding can shift a value: 17 /
        // 255 = 0.0666667 is kept as 0.066667. Neighbouring bytes are about 0.0039 apart, so a
        // wrong byte cannot slip through.
        EXPECT_NEAR(token->red, parsed.red, 5e-7) << hex;
        EXPECT_NEAR(token->green, parsed.green, 5e-7) << hex;
        EXPECT_NEAR(token->blue, parsed.blue, 5e-7) << hex;
        EXPECT_NE(*token, parsed) << "the parser drops the sign, the constants keep it";
    }
}

} // namespace
