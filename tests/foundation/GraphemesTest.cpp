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
