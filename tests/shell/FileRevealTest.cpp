/*
 * Checks how a file is shown in its folder over D-Bus: a file manager on the bus is asked to show
 * it, and without one the folder is opened through a callback. The tests pass in both the
 * connection and a callback that records the URLs, so no real window opens. Work over the bus
 * needs the event loop, so they run it until the expected result appears.
 */
#include "shell/FileReveal.h"

#include "support/EventLoop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file manager of our own on the test's private session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    // The call is matched by slot name and argument types, so both have to stay as the caller
    // sends them.
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

constexpr auto kPatience = std::chrono::seconds(5);

// Runs on a private session bus (dbus-run-session).
TEST(FileReveal, WithoutAFileManagerTheFilesFolderOpens)
{
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("plendix.log"));
    QList<QUrl> opened;
    FileReveal::showOnBus(log, QDBusConnection::sessionBus(), [&](const QUrl &url) { opened.append(url); });
    ASSERT_TRUE(runUntil([&] { return !opened.isEmpty(); }, kPatience));
    EXPECT_EQ(opened, QList<QUrl> {QUrl::fromLocalFile(folder.path())});

    // No bus at all: at once.
    opened.clear();
    // A connection name that was not opened before gives an unconnected bus. The check below
    // follows without a turn of the event loop, so the callback has to run inside showOnBus.
    FileReveal::showOnBus(log, QDBusConnection(QStringLiteral("nowhere")),
                          [&](const QUrl &url) { opened.append(url); });
    EXPECT_EQ(opened, QList<QUrl> {QUrl::fromLocalFile(folder.path())});
}

TEST(FileReveal, AFileManagerShowsTheFileSelectedAndNothingElseOpens)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(
        bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    QList<QUrl> opened;
    FileReveal::showOnBus(QStringLiteral("/tmp/a b/plendix.log"), bus, [&](const QUrl &url) { opened.append(url); });
    ASSERT_TRUE(runUntil([&] { return !manager.shown.isEmpty(); }, kPatience));
    // The item travels as a URI and not as a path, so the space in the folder name arrives as %20.
    EXPECT_EQ(manager.shown, QStringList {QStringLiteral("file:///tmp/a%20b/plendix.log")});
    // Gives a late fallback the chance to show up before the check that nothing was opened.
    EXPECT_TRUE(runUntilIdle());
    EXPECT_TRUE(opened.isEmpty());
    // The session bus connection is shared across the process and manager is a local, so both
    // registrations are taken back; a name left behind would also let a test without a file
    // manager find one.
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
}

} // namespace

#include "FileRevealTest.moc"
