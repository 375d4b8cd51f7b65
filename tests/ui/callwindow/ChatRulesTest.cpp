/*
 * Checks the chat rules and the drawing-tool rules as static functions of two models, with no
 * call, session or window set up. Several tests run a table of cases through one function and
 * print the case's name or input on failure, so a new boundary is one more row. Chat messages come
 * from one helper and take their times from a fixed date, and the day headings get "now" as an
 * argument, so no result depends on the day the tests run. Text is compared in the English that
 * english() supplies.
 */
#include "foundation/Localization.h"
#include "support/English.h"
#include "support/QtPrinters.h"
#include "ui/callwindow/ChatPanelModel.h"
#include "ui/callwindow/DrawingToolsModel.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Every message has a fresh id and the same text, so only the author and the time can decide a
// result.
ChatMessage message(const char *author, const QDateTime &at)
{
    return {QUuid::createUuid().toString(), QString::fromUtf8(author), QStringLiteral("hi"), at, {}, {}};
}

// Local noon of a fixed day, so the day's edges are where the test says.
const QDateTime kNoon(QDate(2026, 3, 4), QTime(12, 0));

TEST(ChatGrouping, OnlyTheSameAuthorWithinFiveMinutesOnOneDayGroups)
{
    struct Case
    {
        const char *what;
        const char *previousAuthor;
        QDateTime previousAt;
        QDateTime at;
        bool grouped;
    };
    // Ten seconds later it is 00:00:05 on March 5. That is well within five minutes, so only the
    // change of day can split this pair.
    const QDateTime beforeMidnight(QDate(2026, 3, 4), QTime(23, 59, 55));
    // The limit itself is outside the group: 299.9 s still groups, which would fail if the gap
    // were rounded up, and 300 s does not. A line stamped 30 s before its predecessor groups as
    // well, so a negative gap counts as within the limit.
    const QList<Case> cases {
        {"299 s later", "ada", kNoon, kNoon.addSecs(299), true},
        {"299.9 s later", "ada", kNoon, kNoon.addMSecs(299900), true},
        {"300 s later", "ada", kNoon, kNoon.addSecs(300), false},
        {"earlier than the line before", "ada", kNoon, kNoon.addSecs(-30), true},
        {"another author", "bo", kNoon, kNoon.addSecs(10), false},
        {"10 s apart across midnight", "ada", beforeMidnight, beforeMidnight.addSecs(10), false},
    };
    for (const Case &test : cases) {
        const ChatMessage previous = message(test.previousAuthor, test.previousAt);
        EXPECT_EQ(ChatPanelModel::isGrouped(message("ada", test.at), &previous), test.grouped) << test.what;
    }
    // The previous message is a pointer so that null can mean "first line of the chat", which has
    // nothing to group with.
    EXPECT_FALSE(ChatPanelModel::isGrouped(message("ada", kNoon), nullptr));
}

TEST(ChatGrouping, ARunEvery200SecondsStaysOneGroupHoweverLong)
{
    ChatMessage previous = message("ada", kNoon);
    // Each line is compared with the one directly before it, so the gap stays at 200 s although
    // the last line comes 1000 s after the first. Measuring from the start of the group would
    // already fail at step 2, 400 s in.
    for (int step = 1; step <= 5; ++step) {
        const ChatMessage next = message("ada", kNoon.addSecs(200 * step));
        EXPECT_TRUE(ChatPanelModel::isGrouped(next, &previous)) << step;
        previous = next;
    }
}

TEST(ChatDayHeadings, TheFirstLineAndEachNewDayOpenWithADivider)
{
    const QDateTime now = kNoon;
    const ChatMessage sameDay = message("ada", kNoon.addSecs(-3600));
    const auto heading = [&](const QDateTime &at, const ChatMessage *previous) {
        return ChatPanelModel::dayHeading(message("ada", at), previous, now, english());
    };
    EXPECT_EQ(heading(kNoon, nullptr), QStringLiteral("Today"));
    // No divider is nullopt and not an empty string, so a caller can tell "nothing to draw" from a
    // heading.
    EXPECT_EQ(heading(kNoon, &sameDay), std::nullopt);
    EXPECT_EQ(heading(kNoon.addDays(-1), nullptr), QStringLiteral("Yesterday"));
    const ChatMessage yesterday = message("ada", kNoon.addDays(-1));
    // The calendar date decides, not a span of 24 hours: this line comes only 12 hours and 5
    // seconds after yesterday's noon and still opens a new day.
    EXPECT_EQ(heading(QDateTime(kNoon.date(), QTime(0, 0, 5)), &yesterday), QStringLiteral("Today"));
    EXPECT_EQ(heading(QDateTime(QDate(2026, 3, 2), QTime(9, 0)), nullptr), QStringLiteral("Monday, Mar 2"));
}

TEST(ChatTyping, NamesAreSortedByCodeAndFourOrMoreAreCounted)
{
    // A hash has no dependable order, so the names have to be sorted for the text to stay stable.
    // Sorting by code puts capitals before small letters, which is why "alex" comes after "Dana".
    const QHash<QString, QString> typing {{"i1", "Dana"}, {"i2", "alex"}, {"i3", "Bo"}, {"i4", "Cy"}};
    const QStringList sorted = ChatPanelModel::typingNames(typing);
    EXPECT_EQ(sorted, (QStringList {"Bo", "Cy", "Dana", "alex"}));
    struct Case
    {
        QStringList names;
        const char *text;
    };
    // Up to three names are all listed. From four on, the first two are named and the rest
    // counted: 4 - 2 gives "2 others".
    for (const Case &test :
         {Case {{}, ""}, Case {{"Bo"}, "Bo is typing…"}, Case {{"Bo", "Cy"}, "Bo and Cy are typing…"},
          Case {{"Bo", "Cy", "Dana"}, "Bo, Cy and Dana are typing…"},
          Case {sorted, "Bo, Cy and 2 others are typing…"}}) {
        EXPECT_EQ(ChatPanelModel::typingText(test.names, english()), QString::fromUtf8(test.text));
    }
    // Two people with the same name are two entries, since the ids are the keys. Dropping the
    // duplicate would make the count too low.
    EXPECT_EQ(ChatPanelModel::typingNames({{"a", "Bo"}, {"b", "Bo"}}), (QStringList {"Bo", "Bo"}));
}

TEST(ChatComposerRules, SendsOnlyTrimmedTextUpTo4000Characters)
{
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character of five code points
    struct Case
    {
        const char *what;
        QString draft;
        bool canSend;
    };
    // The limit applies after trimming and counts characters as a reader sees them, not QString's
    // UTF-16 units. The family takes 8 units, so 4000 of them are 32,000 units long and may still
    // be sent.
    const QList<Case> cases {
        {"empty", QString(), false},
        {"spaces and line breaks", QStringLiteral("  \n\t \n"), false},
        {"a word with spaces around", QStringLiteral(" hi "), true},
        {"4000 characters", QString(4000, QLatin1Char('x')), true},
        {"4000 after trimming", QStringLiteral("  ") + QString(4000, QLatin1Char('x')) + QStringLiteral("\n"), true},
        {"4001 characters", QString(4001, QLatin1Char('x')), false},
        {"4000 characters of several code points each", family.repeated(4000), true},
        {"4001 such characters", family.repeated(4001), false},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(ChatPanelModel::canSend(test.draft), test.canSend) << test.what;
    }
}

TEST(DrawingToolsRules, TheChoiceShownIsTheEnginesOwn)
{
    // No hue stands for the automatic colour and is a choice of its own: it matches only another
    // missing hue.
    EXPECT_TRUE(DrawingToolsModel::isChosenHue(std::nullopt, std::nullopt));
    EXPECT_FALSE(DrawingToolsModel::isChosenHue(std::nullopt, 340.0));
    EXPECT_FALSE(DrawingToolsModel::isChosenHue(340.0, std::nullopt));
    EXPECT_TRUE(DrawingToolsModel::isChosenHue(340.0, 340.0));

    struct Case
    {
        double factor;
        QList<bool> chosen; // thin, medium, thick
    };
    // Widths match within a small tolerance: 1.005 still marks medium, and 1.71 marks thick, whose
    // factor is 32.5 / 19, about 1.7105. A factor such as 1.02 that fits no choice leaves all
    // three unmarked.
    for (const Case &test :
         {Case {1.0, {false, true, false}}, Case {1.005, {false, true, false}}, Case {1.02, {false, false, false}},
          Case {10.0 / 19.0, {true, false, false}}, Case {1.71, {false, false, true}}}) {
        QList<bool> chosen;
        for (const DrawingToolsModel::Width &width : DrawingToolsModel::widthChoices()) {
            chosen.append(DrawingToolsModel::isChosenWidth(width.factor, test.factor));
        }
        EXPECT_EQ(chosen, test.chosen) << test.factor;
    }

    EXPECT_EQ(DrawingToolsModel::swatchLabel(130.0, english()), QStringLiteral("Colour, hue 130"));
    EXPECT_EQ(DrawingToolsModel::swatchLabel(std::nullopt, english()), QStringLiteral("Automatic colour"));
    EXPECT_EQ(DrawingToolsModel::widthLabel(DrawingToolsModel::widthChoices().at(2), english()),
              QStringLiteral("Thick line"));
}

} // namespace
