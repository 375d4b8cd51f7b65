#include "foundation/TextFormat.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(TextFormat, FillsConversionsAndLeavesWhatItCannotFillVisible)
{
    struct Case
    {
        const char *format;
        QList<FormatArgument> arguments;
        const char *expected;
    };
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const Case cases[] = {
        {"%@ and %@", {a, b}, "a and b"},
        {"%2$@ before %1$@", {a, b}, "b before a"},
        {"%lld, %ld, %d, %i, %u, %qd",
         {qint64(1), qint64(-2), qint64(3), qint64(4), qint64(5), qint64(6)},
         "1, -2, 3, 4, 5, 6"},
        {"%lld files", {qint64(1234)}, "1,234 files"},
        {"%@ files", {qint64(1234)}, "1234 files"},
        {"%lld files", {QStringLiteral("1234")}, "1234 files"},
        {"100%% sure", {}, "100% sure"},
        {"50% off", {}, "50% off"},
        {"trailing %", {}, "trailing %"},
        {"unused arguments", {a, b}, "unused arguments"},
        // Never past the arguments: what has none stays as written.
        {"%@ and %@", {a}, "a and %@"},
        {"%3$@ and %1$@", {a}, "%3$@ and a"},
        {"%lld files", {}, "%lld files"},
        // Conversions the tables never use, and malformed ones, stay as written.
        {"%s %f %x %5d %0$@", {a, b, qint64(1)}, "%s %f %x %5d %0$@"},
        {"%99999999999$@", {a}, "%99999999999$@"},
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const Case &c : cases) {
        EXPECT_EQ(TextFormat::apply(QString::fromUtf8(c.format), c.arguments, english), QString::fromUtf8(c.expected))
            << c.format;
    }
}

TEST(TextFormat, WholeNumbersTakeTheLocalesDigitsAndGrouping)
{
    const QList<FormatArgument> count = {qint64(1234567)};
    EXPECT_EQ(TextFormat::apply(QStringLiteral("%lld"), count, QLocale(QStringLiteral("de"))),
              QStringLiteral("1.234.567"));
    EXPECT_EQ(TextFormat::apply(QStringLiteral("%lld"), count, QLocale(QStringLiteral("en"))),
              QStringLiteral("1,234,567"));
    EXPECT_EQ(TextFormat::apply(QStringLiteral("%@"), count, QLocale(QStringLiteral("de"))), QStringLiteral("1234567"));
}

} // namespace
