/*
 * Checks the format of share names: making one from a counter and optional source info, reading
 * that info back, shortening labels, and choosing how a share is told apart from its neighbours. A
 * name is a fixed prefix, a counter and a five-character suffix, followed by a bar and a JSON
 * object when there is a surface or label to carry. Tests that compare whole made names pass the
 * suffix in, and one leaves it out to see it vary. describe works from the raw names of several
 * shares and one position among them.
 */
#include "share/ShareName.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using ShareName::ByPosition;
using ShareName::BySurface;
using ShareName::Labelled;
using ShareName::Single;

QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST(ShareNameTest, MakesNamesCarryingWhatThereIsToCarry)
{
    struct Case
    {
        int counter;
        std::optional<ShareSourceInfo> info;
        QString expected;
    };
    // Info that holds neither surface nor label gives the same bare name as no info at all,
    // without the bar.
    const Case cases[] = {
        {12, ShareSourceInfo {ShareSurface::window, {}}, R"(screen-share-12-ab3de|{"s":"window"})"},
        {3, ShareSourceInfo {}, "screen-share-3-ab3de"},
        {1, std::nullopt, "screen-share-1-ab3de"},
        {4, ShareSourceInfo {{}, "Deck"}, R"(screen-share-4-ab3de|{"l":"Deck"})"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ShareName::make(c.counter, c.info, QStringLiteral("ab3de")), c.expected);
    }
}

TEST(ShareNameTest, MadeNamesReadBackWithAFreshSuffixEachTime)
{
    // The label holds a bar of its own, so splitting the name at the last bar would break the JSON
    // when it is read back.
    const ShareSourceInfo info {ShareSurface::browser, "Quarterly plan | draft"};
    const QString first = ShareName::make(7, info);
    const QString second = ShareName::make(7, info);
    // Counter and info are equal, so the difference comes from the suffix alone.
    EXPECT_NE(first, second);
    EXPECT_TRUE(QRegularExpression(R"(^screen-share-7-[a-z0-9]{5}\|)").match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(ShareName::parse(first), info);
}

TEST(ShareNameTest, TruncatesLabelsByUserPerceivedCharacters)
{
    const QString thirty = repeated("a", 30);
    // This is one user-perceived character made of several code units, so counting QChars would
    // shorten the text too early or cut a character apart.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"); // a joined sequence
    EXPECT_EQ(ShareName::truncate(thirty), thirty);
    // The ellipsis counts towards the limit of 30: 31 letters become 29 and the ellipsis, while 30
    // stay whole.
    EXPECT_EQ(ShareName::truncate(repeated("b", 31)), repeated("b", 29) + QChar(0x2026));
    EXPECT_EQ(ShareName::truncate(repeated(emoji, 40)), repeated(emoji, 29) + QChar(0x2026));
    EXPECT_EQ(ShareName::truncate(repeated(emoji, 30)), repeated(emoji, 30));
    // The name carries the shortened label.
    EXPECT_EQ(ShareName::parse(ShareName::make(1, ShareSourceInfo {{}, repeated("c", 40)}, QStringLiteral("aaaaa"))),
              (ShareSourceInfo {{}, repeated("c", 29) + QChar(0x2026)}));
}

TEST(ShareNameTest, ParsesOnlyWellFormedNames)
{
    struct Case
    {
        std::optional<QString> name;
        std::optional<ShareSourceInfo> expected;
    };
    const std::optional<ShareSourceInfo> none;
    const QString longLabel = repeated("x", 45);
    // Everything before the bar must match: a capital in the suffix, a missing counter or extra
    // text gives nothing. After the bar a bad field is dropped by itself, so an unknown surface
    // beside a good label leaves the label, and a number as label leaves the surface. The result
    // is none when neither remains. Labels are trimmed but not shortened here, so 45 letters come
    // back as 45.
    const Case cases[] = {
        {std::nullopt, none},
        {"screen-share-1-a0b9z", none},
        {R"(screen-share-1-a0b9z|{"s":"window"})", ShareSourceInfo {ShareSurface::window, {}}},
        {R"(screen-share-1-A0B9Z|{"s":"window"})", none},
        {R"(screen-share--a0b9z|{"s":"window"})", none},
        {R"(xscreen-share-1-a0b9z|{"s":"window"})", none},
        {R"(screen-share-1-a0b9z-extra|{"s":"window"})", none},
        {R"(screen-share-1-a0b9z|{"s":"tab"})", none},
        {R"(screen-share-1-a0b9z|{"s":"tab","l":"Deck"})", ShareSourceInfo {{}, "Deck"}},
        {"screen-share-1-a0b9z|{\"l\":\"  Deck\\t\"}", ShareSourceInfo {{}, "Deck"}},
        {R"(screen-share-1-a0b9z|{"l":"   "})", none},
        {R"(screen-share-1-a0b9z|{"l":"   ","s":"monitor"})", ShareSourceInfo {ShareSurface::monitor, {}}},
        {R"(screen-share-1-a0b9z|{"s":"window","l":5})", ShareSourceInfo {ShareSurface::window, {}}},
        {R"(screen-share-1-a0b9z|["window"])", none},
        {R"(screen-share-1-a0b9z|not json)", none},
        {R"(screen-share-1-a0b9z|{"l":"a|b","x":1})", ShareSourceInfo {{}, "a|b"}},
        {R"(screen-share-1-a0b9z|{"l":")" + longLabel + R"("})", ShareSourceInfo {{}, longLabel}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ShareName::parse(c.name), c.expected) << c.name.value_or("(none)").toStdString();
    }
}

TEST(ShareNameTest, DescribesHowAShareStandsApart)
{
    const QString window = R"(screen-share-1-aaaaa|{"s":"window"})";
    const QString monitor = R"(screen-share-2-bbbbb|{"s":"monitor"})";
    const QString labelled = R"(screen-share-3-ccccc|{"s":"window","l":"Deck"})";
    const QString foreign = "camera-ish";
    struct Case
    {
        QList<std::optional<QString>> names;
        // Zero-based, while the numbers in the descriptors start at one.
        qsizetype position;
        ShareName::Descriptor expected;
    };
    // A single share needs no distinction, even when it has a label. Otherwise a label wins over
    // the surface, and a known surface over the position. Surface numbers count equal surfaces up
    // to the position: in the last case the window at index 3 is window 2, as the foreign name and
    // the label-only one do not count. A position past the end still gets its number, 5 becoming
    // 6.
    const Case cases[] = {
        {{labelled}, 0, Single {}},
        {{}, 0, Single {}},
        {{window, monitor, window}, 2, BySurface {ShareSurface::window, 2}},
        {{window, monitor, window}, 1, BySurface {ShareSurface::monitor, 1}},
        {{window, labelled}, 1, Labelled {"Deck"}},
        {{foreign, foreign}, 1, ByPosition {2}},
        {{foreign, std::nullopt}, 1, ByPosition {2}},
        {{window, window}, 5, ByPosition {6}},
        {{foreign, window, R"(screen-share-4-ddddd|{"l":"x"})", window}, 3, BySurface {ShareSurface::window, 2}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ShareName::describe(c.names, c.position), c.expected) << c.names.size() << " @ " << c.position;
    }
}

} // namespace
