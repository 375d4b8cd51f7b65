/*
 * Compares ExpiryText::of() with the English texts for a range of remaining times, measured from a
 * fixed moment so that the results do not depend on the clock.
 */
#include "ui/workspacewindow/ExpiryText.h"
#include "foundation/Localization.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ExpiryText, HoursFromHalfAnHourAndMinutesBelow)
{
    const Localization english(AppLanguage::en);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const auto hours
        = [&](qint64 n) { return english.format(QStringLiteral("workspace.roomSettings.expiresInHours"), {n}); };
    const auto minutes
        = [&](qint64 n) { return english.format(QStringLiteral("workspace.roomSettings.expiresInMinutes"), {n}); };
    struct Case
    {
        std::optional<qint64> secondsLeft;
        QString text;
    };
    // Values round to the nearest unit, halves upwards: 89 s is one minute and 90 s two, 5399 s
    // one hour and 5400 s two. 20 s would round to zero but shows one minute.
    const Case cases[] = {
        {std::nullopt, english.text(QStringLiteral("workspace.roomSettings.noExpiry"))},
        {0, english.text(QStringLiteral("workspace.roomSettings.expired"))},
        {-60, english.text(QStringLiteral("workspace.roomSettings.expired"))},
        {1800, hours(1)},
        {1799, minutes(30)},
        {20, minutes(1)},
        {89, minutes(1)},
        {90, minutes(2)},
        {5400, hours(2)},
        {5399, hours(1)},
        {100 * 3600, hours(100)},
    };
    for (const Case &c : cases) {
        const std::optional<QDateTime> expiresAt
            = c.secondsLeft ? std::optional(now.addSecs(*c.secondsLeft)) : std::nullopt;
        EXPECT_EQ(ExpiryText::of(expiresAt, now, english), c.text) << c.secondsLeft.value_or(-1);
    }
    // The expected texts come from the same lookup as the real ones, so a lookup that merely
    // returned its key would match itself; these checks rule that out for hours.
    EXPECT_NE(hours(2), minutes(2));
    EXPECT_FALSE(hours(2).startsWith(QStringLiteral("workspace.")));
}

} // namespace
