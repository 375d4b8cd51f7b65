/*
 * Takes the login item from off to on and back in a temporary home and reads the autostart file it
 * writes.
 */
#include "shell/LoginItem.h"

#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

TEST(LoginItem, WritesAndRemovesTheAutostartEntry)
{
    // Comes first because the entry's path lies under the home directory; without it the test
    // would change the user's own autostart entry.
    TempHome home;
    EXPECT_EQ(LoginItem::entryPath(), home.path() + QStringLiteral("/.config/autostart/plendix.desktop"));
    EXPECT_FALSE(LoginItem::isEnabled());
    // Turning off what is off succeeds.
    EXPECT_TRUE(LoginItem::setEnabled(false));

    ASSERT_TRUE(LoginItem::setEnabled(true));
    EXPECT_TRUE(LoginItem::isEnabled());
    QFile entry(LoginItem::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
    // The quotes keep a program path with spaces together.
    EXPECT_TRUE(
        text.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() + QStringLiteral("\"\n")));

    ASSERT_TRUE(LoginItem::setEnabled(false));
    EXPECT_FALSE(LoginItem::isEnabled());
}
