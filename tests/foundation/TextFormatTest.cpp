/*
 * Checks TextFormat::apply, which fills the conversions of a format text with arguments for a
 * given locale. The tests cover which conversions are filled and which stay as written, how whole
 * numbers are grouped, and how inserted text is kept from changing the direction of the sentence
 * around it.
 */
#include "foundation/TextFormat.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(TextFormat, FillsConversionsAndLeavesWhatItCannotFillVisible)
{
    struct Case
    {
        const char *format;
        // Each argument is either text or a qint64, and the result depends on both its type and
        // the conversion that takes it.
        QList<FormatArgument> arguments;
        const char *expected;
    };
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    // Grouping needs both a number conversion and a number: 1234 becomes "1,234" through %lld, but
    // stays "1234" through %@ or when passed as text. Positions count from 1, so %0$@ names no
    // argument, and a position too large for a 32-bit int, such as 99999999999, must not wrap
    // round to a valid one.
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
    // %@ ignores the locale's grouping, even for a number.
    EXPECT_EQ(TextFormat::apply(QStringLiteral("%@"), count, QLocale(QStringLiteral("de"))), QStringLiteral("1234567"));
}

// Other people's text that could turn the sentence's direction is set apart
// as an isolate, whose end closes whatever it left open and which nothing in
// it closes early; other text is put in as it is.
TEST(TextFormat, TextThatTurnsDirectionIsSetApartFromTheSentence)
{
    struct Case
    {
        QString argument;
        QString inserted;
    };
    // U+2068 opens an isolate that takes its direction from its own first strong character; U+2069
    // closes the latest isolate still open.
    const QString open = QStringLiteral("\u2068");
    const QString close = QStringLiteral("\u2069");
    const Case cases[] = {
        {QStringLiteral("Sam 🎉 Lee"), QStringLiteral("Sam 🎉 Lee")},
        {QStringLiteral("李小龍"), QStringLiteral("李小龍")},
        {QStringLiteral("e\u0301\u0007"), QStringLiteral("e\u0301\u0007")},
        {QStringLiteral("שרה"), open + QStringLiteral("שרה") + close},
        {QStringLiteral("\u202Eevil"), open + QStringLiteral("\u202Eevil") + close},
        {QStringLiteral("\u2067a\u2066b"), open + QStringLiteral("\u2067a\u2066b") + close + close + close},
        {QStringLiteral("\u2067a\u2069"), open + QStringLiteral("\u2067a\u2069") + close},
        {QStringLiteral("a\u2069\u202E"), open + QStringLiteral("a\u202E") + close},
        {QStringLiteral("𞤀𞤁"), open + QStringLiteral("𞤀𞤁") + close},
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const Case &c : cases) {
        EXPECT_EQ(TextFormat::apply(QStringLiteral("%@ is sharing"), {c.argument}, english),
                  c.inserted + QStringLiteral(" is sharing"))
            << c.argument.toStdString();
    }
}

} // namespace
