#include "shell/FileReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

void FileReveal::show(const QString &path)
{
    showOnBus(path, QDBusConnection::sessionBus(), [](const QUrl &folder) { QDesktopServices::openUrl(folder); });
}

void FileReveal::showOnBus(const QString &path, const QDBusConnection &bus, FolderOpener openFolder)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusMessage showItems = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, so a space in a path is written %20.
    showItems << QStringList {QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    // Sending succeeds whether or not anything serves the call: only its
    // answer tells whether a file manager showed the file.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(showItems));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, openFolder = std::move(openFolder)](QDBusPendingCallWatcher *answered) {
                         if (answered->isError()) {
                             openFolder(folder);
                         }
                         answered->deleteLater();
                     });
}
