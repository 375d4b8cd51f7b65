#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>

// Shows a file in the desktop's file manager, selected in its folder.
namespace FileReveal {

using FolderOpener = std::function<void(const QUrl &folder)>;

// Asks the file manager's "ShowItems" on the bus; where no file manager
// answers it (none is installed, or there is no bus), the file's folder is
// opened the desktop's way instead.
void show(const QString &path);
void showOnBus(const QString &path, const QDBusConnection &bus, FolderOpener openFolder);

} // namespace FileReveal
