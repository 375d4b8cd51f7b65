/*
 * Checks which entries a room's menu offers, and in what order, for combinations of lock, pin,
 * manager rights and share link. Entries are first reduced to short titles, then a few of their
 * commands are checked by position.
 */
#include "ui/workspacewindow/RoomCardMenu.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Keeps the part of a title key after its last dot, so a key ending in ".join" gives "join".
QStringList titlesOf(const QList<RoomCardMenu::Entry> &entries)
{
    QStringList titles;
    for (const RoomCardMenu::Entry &entry : entries) {
        titles.append(entry.isSeparator ? QStringLiteral("---") : entry.titleKey.section(QLatin1Char('.'), -1));
    }
    return titles;
}

TEST(RoomCardMenu, EntriesForManagersAndMembersWithAndWithoutALink)
{
    struct Case
    {
        bool isLocked;
        bool isPinned;
        bool canManage;
        bool hasShareLink;
        QStringList titles;
    };
    const QString sep = QStringLiteral("---");
    // A lock turns "join" into "knock". Pinning and settings need canManage, so a member gets no
    // "unpin" even for a pinned room, and the first separator stays with nothing below it.
    const Case cases[] = {
        {false,
         true,
         true,
         true,
         {QStringLiteral("join"), sep, QStringLiteral("copyLink"), QStringLiteral("unpin"), sep,
          QStringLiteral("roomSettings")}},
        {false,
         false,
         true,
         false,
         {QStringLiteral("join"), sep, QStringLiteral("pinToTop"), sep, QStringLiteral("roomSettings")}},
        {true, false, false, true, {QStringLiteral("knock"), sep, QStringLiteral("copyLink")}},
        {false, false, false, false, {QStringLiteral("join"), sep}},
        {true, true, false, false, {QStringLiteral("knock"), sep}},
    };
    for (const Case &c : cases) {
        const QList<RoomCardMenu::Entry> entries
            = RoomCardMenu::entries(c.isLocked, c.isPinned, c.canManage, c.hasShareLink);
        EXPECT_EQ(titlesOf(entries), c.titles) << c.titles.join(QLatin1Char(' ')).toStdString();
    }
    // Positions count the separators: join 0, separator 1, copyLink 2, unpin 3, separator 4,
    // roomSettings 5.
    const QList<RoomCardMenu::Entry> manager = RoomCardMenu::entries(false, true, true, true);
    EXPECT_EQ(manager[2].command, RoomCardMenu::Command::copyLink);
    EXPECT_EQ(manager[3].command, RoomCardMenu::Command::togglePin);
    EXPECT_EQ(manager[5].command, RoomCardMenu::Command::openSettings);
}

} // namespace
