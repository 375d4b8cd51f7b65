#include "ui/workspacewindow/LineBreaks.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// A room's name keeps to one line only when a piece of it that a line cannot
// split is wider than the card: Chinese, Japanese and Korean text breaks
// between characters, Latin text only between words.
TEST(LineBreaks, UnbreakableRunsOfNamesInSeveralScripts)
{
    struct Case
    {
        QString text;
        QStringList runs;
    };
    const Case cases[] = {
        {QStringLiteral("Interdepartmentalcollaborations"), {QStringLiteral("Interdepartmentalcollaborations")}},
        {QStringLiteral("  Quarterly  planning\tand review "),
         {QStringLiteral("Quarterly"), QStringLiteral("planning"), QStringLiteral("and"), QStringLiteral("review")}},
        {QStringLiteral("设计评审"),
         {QStringLiteral("设"), QStringLiteral("计"), QStringLiteral("评"), QStringLiteral("审")}},
        {QStringLiteral("週次ミーティング"),
         {QStringLiteral("週"), QStringLiteral("次"), QStringLiteral("ミー"), QStringLiteral("ティ"),
          QStringLiteral("ン"), QStringLiteral("グ")}},
        {QStringLiteral("Design设计 sync"),
         {QStringLiteral("Design"), QStringLiteral("设"), QStringLiteral("计"), QStringLiteral("sync")}},
        {QStringLiteral("Launch 🚀"), {QStringLiteral("Launch"), QStringLiteral("🚀")}},
        {QString(), {}},
        {QStringLiteral("   "), {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LineBreaks::unbreakableRuns(c.text), c.runs) << qPrintable(c.text);
    }
}

} // namespace
