/*
 * Checks how a room name becomes a slug of lower-case ASCII letters, digits and single dashes, at
 * most 40 characters long. Names with no usable character give an empty slug.
 */
#include "ui/workspacewindow/Slug.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(Slug, FromName)
{
    const QString fortyOne(41, QLatin1Char('a'));
    const QString thirtyNine(39, QLatin1Char('b'));
    struct Case
    {
        QString name;
        QString slug;
    };
    // A run of other characters becomes one dash, and none is left at either end: in "Café Crème"
    // the é and the space together make the first dash, the è the second. With 39 letters and " c"
    // the cut at 40 falls just after the dash, which is dropped, leaving 39.
    const Case cases[] = {
        {QStringLiteral("  Two Words "), QStringLiteral("two-words")},
        {QStringLiteral("Room 2"), QStringLiteral("room-2")},
        {QStringLiteral("snake_case"), QStringLiteral("snake-case")},
        {QStringLiteral("\n\tTabbed\n"), QStringLiteral("tabbed")},
        {QStringLiteral("Café Crème"), QStringLiteral("caf-cr-me")},
        {QStringLiteral("Party 🎉🎉 time"), QStringLiteral("party-time")},
        {QStringLiteral("Launch 🚀"), QStringLiteral("launch")},
        {QStringLiteral("👩‍👩‍👧 family"), QStringLiteral("family")},
        {QStringLiteral("🎉🎉"), QString()},
        {QStringLiteral("---"), QString()},
        {QStringLiteral("a--b"), QStringLiteral("a-b")},
        {QStringLiteral("ＡＢＣ"), QString()},
        // A letter with a combining accent is one character, and not ASCII.
        {QStringLiteral("e\u0301t\u00e9"), QStringLiteral("t")},
        {fortyOne, QString(40, QLatin1Char('a'))},
        // A cut that lands right after a separator leaves no dash behind.
        {thirtyNine + QStringLiteral(" c"), thirtyNine},
        {thirtyNine + QStringLiteral("a c"), thirtyNine + QLatin1Char('a')},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Slug::from(c.name), c.slug) << c.name.toStdString();
    }
}

} // namespace
