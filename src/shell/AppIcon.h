#pragma once

#include <QIcon>
#include <QList>

// The application's icons, drawn from the SVGs compiled into the shell.
namespace AppIcon {

// The sizes the icon set is drawn at, as desktops look for them.
const QList<int> &sizes();

// The icon of every window, the task switcher and the desktop entry.
QIcon application();

// The tray's icon: a tile that reads on light panels and dark ones.
QIcon tray();

} // namespace AppIcon
