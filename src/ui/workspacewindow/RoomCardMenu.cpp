/*
 * Builds the menu top down as a flat list, from the entry shown in each case to those that need a
 * share link or management rights; titles are returned as keys, not translated here.
 */
#include "ui/workspacewindow/RoomCardMenu.h"

QList<RoomCardMenu::Entry> RoomCardMenu::entries(bool isLocked, bool isPinned, bool canManage, bool hasShareLink)
{
    // A separator carries join as its command, so test isSeparator before acting on command.
    const Entry separator {true, {}, Command::join};
    QList<Entry> entries {
        {false, isLocked ? QStringLiteral("workspace.roomCard.knock") : QStringLiteral("workspace.roomCard.join"),
         Command::join},
        separator,
    };
    if (hasShareLink) {
        entries.append({false, QStringLiteral("workspace.roomCard.copyLink"), Command::copyLink});
    }
    if (canManage) {
        entries.append(
            {false,
             isPinned ? QStringLiteral("workspace.roomCard.unpin") : QStringLiteral("workspace.roomCard.pinToTop"),
             Command::togglePin});
        entries.append(separator);
        entries.append({false, QStringLiteral("workspace.roomCard.roomSettings"), Command::openSettings});
    }
    return entries;
}
