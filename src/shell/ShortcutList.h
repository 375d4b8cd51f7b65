#pragma once

#include "settings/ShortcutEntry.h"

#include <QList>

// The rows of the keyboard-shortcut window: the call keys, then the keys of
// the application's own menu. Fixed English, like the keys they name.
namespace ShortcutList {

QList<ShortcutEntry> entries(bool pushToTalkEnabled);

} // namespace ShortcutList
