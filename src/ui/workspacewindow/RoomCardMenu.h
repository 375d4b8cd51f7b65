#pragma once

#include <QList>
#include <QString>

// The entries of a room card's options menu, rebuilt from the card's inputs
// each time it opens.
namespace RoomCardMenu {

enum class Command { join, copyLink, togglePin, openSettings };

struct Entry
{
    bool isSeparator = false;
    QString titleKey;
    Command command = Command::join;

    bool operator==(const Entry &) const = default;
};

QList<Entry> entries(bool isLocked, bool isPinned, bool canManage, bool hasShareLink);

} // namespace RoomCardMenu
