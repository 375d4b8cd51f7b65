/*
 * Checks character counting and cutting by what a reader perceives, not by UTF-16 code units. Two
 * tables of texts drive the two tests: the first compares graphemeCount() with a known count, the
 * second cuts with leadingGraphemes() and passes the result back through graphemeCount(), so both
 * functions have to agree on where a character ends. The cases share no state and can be reordered
 * or extended freely.
 */
#include "foundation/Graphemes.h"

#include <gtest/gtest.h>

namespace {

struct GraphemeCase
{
    const char *what;
    QString text;
    qsizetype count;
};

} // namespace

// What a reader counts as one character, whatever its code units.
TEST(GraphemesTest, CountsWhatAReaderSeesAsCharacters)
{
    // Code units mislead here: the family is four surrogate pairs and three joiners, 11 units but
    // one character. The bidi mark counts as a character of its own, so it and five Arabic letters
    // make 6, while CR LF together count once.
    const GraphemeCase cases[] = {
        {"nothing", QString(), 0},
        {"plain letters", QStringLiteral("Hana"), 4},
        {"an emoji outside the basic plane", QStringLiteral("😀"), 1},
        {"an emoji with a skin tone", QStringLiteral("👋🏽"), 1},
        {"a family joined by zero-width joiners", QStringLiteral("👨‍👩‍👧‍👦"), 1},
        {"a flag of two regional indicators", QStringLiteral("🇯🇵"), 1},
        {"two flags", QStringLiteral("🇯🇵🇩🇪"), 2},
        {"a keycap", QStringLiteral("1️⃣"), 1},
        {"CJK", QStringLiteral("会議室"), 3},
        {"Hebrew, right to left", QStringLiteral("שלום"), 4},
        {"Arabic with a bidi mark", QStringLiteral("\u200fمرحبا"), 6},
        {"a letter with combining marks", QStringLiteral("e\u0301\u0323"), 1},
        {"a Hangul syllable of jamo", QStringLiteral("\u1100\u1161\u11a8"), 1},
        {"control characters", QStringLiteral("a\u0007b\tc"), 5},
        {"a line break as CR LF", QStringLiteral("a\r\nb"), 3},
    };
    for (const GraphemeCase &each : cases) {
        EXPECT_EQ(graphemeCount(each.text), each.count) << each.what;
    }
}

namespace {

struct CutCase
{
    const char *what;
    QString text;
    qsizetype count;
    QString expected;
};

} // namespace

// A cut keeps whole characters: never half a surrogate pair, an emoji
// without its joined parts or skin tone, a flag's one regional indicator, or
// a letter without its marks.
TEST(GraphemesTest, LeadingCharactersAreCutBetweenCharacters)
{
    const CutCase cases[] = {
        {"shorter than the cut", QStringLiteral("Hana"), 10, QStringLiteral("Hana")},
        {"exactly the cut", QStringLiteral("Hana"), 4, QStringLiteral("Hana")},
        {"plain letters", QStringLiteral("Hanako"), 4, QStringLiteral("Hana")},
        {"nothing kept", QStringLiteral("Hana"), 0, QString()},
        {"emoji outside the basic plane", QStringLiteral("😀😀😀"), 2, QStringLiteral("😀😀")},
        {"an emoji with a skin tone", QStringLiteral("👋🏽👋🏽"), 1, QStringLiteral("👋🏽")},
        {"a family joined by zero-width joiners", QStringLiteral("👨‍👩‍👧‍👦x"), 1,
         QStringLiteral("👨‍👩‍👧‍👦")},
        {"flags", QStringLiteral("🇯🇵🇩🇪🇫🇷"), 2, QStringLiteral("🇯🇵🇩🇪")},
        {"CJK", QStringLiteral("会議室の名前"), 3, QStringLiteral("会議室")},
        {"Arabic with a bidi mark", QStringLiteral("\u200fمرحبا بكم"), 6, QStringLiteral("\u200fمرحبا")},
        {"a letter with combining marks", QStringLiteral("e\u0301\u0323e\u0301"), 1, QStringLiteral("e\u0301\u0323")},
        {"control characters", QStringLiteral("a\u0007b\tc"), 3, QStringLiteral("a\u0007b")},
        {"a line break as CR LF", QStringLiteral("a\r\nb"), 2, QStringLiteral("a\r\n")},
    };
    for (const CutCase &each : cases) {
        const QString cut = leadingGraphemes(each.text, each.count);
        // QString's == treats a null and an empty string alike, so the cut of 0 may return either.
        EXPECT_EQ(cut, each.expected) << each.what;
        // An upper bound rather than an equality, because a short text has fewer characters than
        // asked for: "Hana" cut at 10 still counts 4.
        EXPECT_LE(graphemeCount(cut), each.count) << each.what;
    }
}
