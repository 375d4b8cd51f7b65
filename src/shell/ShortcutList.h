#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One row of the keyboard-shortcut window.
struct ShortcutEntry
{
    QUuid id;
    QString action;
    QString keys;
    // Works from any application, not only in Plendix's own windows.
    bool isGlobal = false;
    // Why the keys do nothing now; none when they work.
    std::optional<QString> unavailableReason;
};

// The rows of the keyboard-shortcut window: the call keys, then the keys of
// the application's own menu. Fixed English, like the keys they name.
namespace ShortcutList {

QList<ShortcutEntry> entries(bool pushToTalkEnabled);

} // namespace ShortcutList
