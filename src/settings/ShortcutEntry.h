#pragma once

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
