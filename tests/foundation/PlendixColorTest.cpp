/*
 * Checks how PlendixColor::fromHex reads hex text into channels from 0 to 1 and which text it
 * keeps, then that equality takes that text into account. Texts that are no number give black and
 * are still kept, in upper case.
 */
#include "foundation/PlendixColor.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// GoogleTest finds this through the namespace of PlendixColor, so it must stay outside the unnamed
// namespace below for failures to print readable colours.
void PrintTo(const PlendixColor &color, std::ostream *out)
{
    *out << '(' << color.red << ", " << color.green << ", " << color.blue << ", \"" << color.hex.toStdString() << "\")";
}

namespace {

TEST(PlendixColor, ParsesHexTexts)
{
    struct Case
    {
        const char *text;
        int red, green, blue; // bytes
        const char *hex;
    };
    // The text is read as one number whose low three bytes are red, green and blue: "FFF" is
    // 0x000FFF, hence 0, 15, 255.
    const Case cases[] = {
        {"#6e7cff", 110, 124, 255, "6E7CFF"},
        {"6E7CFF", 110, 124, 255, "6E7CFF"},
        {"", 0, 0, 0, ""},
        {"#", 0, 0, 0, ""},
        {"#zz0000", 0, 0, 0, "ZZ0000"},
        {"FF6E7CFF", 110, 124, 255, "FF6E7CFF"}, // the top byte of eight digits is dropped
        {"1FF6E7CFF", 0, 0, 0, "1FF6E7CFF"}, // nine significant digits do not fit
        {"000000006E7CFF", 110, 124, 255, "000000006E7CFF"}, // leading zeros are not significant
        {"FFF", 0, 15, 255, "FFF"}, // no short forms
        {"+FF", 0, 0, 255, "+FF"},
        {"+", 0, 0, 0, "+"},
        {"-1", 0, 0, 0, "-1"},
        {"##FF", 0, 0, 0, "#FF"}, // only one sign is dropped
        {" FF", 0, 0, 0, " FF"},
    };
    for (const Case &c : cases) {
        const PlendixColor color = PlendixColor::fromHex(QString::fromUtf8(c.text));
        EXPECT_EQ(color, (PlendixColor {c.red / 255.0, c.green / 255.0, c.blue / 255.0, QString::fromUtf8(c.hex)}))
            << '"' << c.text << '"';
    }
}

TEST(PlendixColor, EqualityComparesTheHexTextExactly)
{
    EXPECT_EQ(PlendixColor::fromHex(QStringLiteral("#6e7cff")), PlendixColor::fromHex(QStringLiteral("6E7CFF")));
    // The same channels as the parsed colour; only the '#', which fromHex drops, makes the two
    // unequal.
    const PlendixColor accent {110 / 255.0, 124 / 255.0, 1.0, QStringLiteral("#6E7CFF")};
    EXPECT_NE(PlendixColor::fromHex(QStringLiteral("#6E7CFF")), accent);
}

} // namespace
