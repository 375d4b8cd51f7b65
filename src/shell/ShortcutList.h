#pragma once

#include "settings/ShortcutEntry.h"
#include "shell/GlobalHotKeys.h"

#include <QList>

// The rows of the keyboard-shortcut window: the call keys, then the keys of
// the application's own menu. Fixed English, like the keys they name.
namespace ShortcutList {

// heldElsewhere: the call keys another program held when they were last
// asked for.
QList<ShortcutEntry> entries(bool pushToTalkEnabled, const QList<GlobalHotKeys::Action> &heldElsewhere = {});
// What the "any app" keys rest on: X11 key grabs, which only an X11 session
// gives; globalKeysWork says whether this session is one.
QString globalKeysNote(bool globalKeysWork);

} // namespace ShortcutList
