#pragma once

#include "e2e/HarnessMediaEngine.h"
#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeDemoOffice.h"
#include "fakeservice/FakeService.h"
#include "platform/capture/SyntheticCaptureSource.h"
#include "shell/AppDelegate.h"
#include "shell/HotKeyBackendDouble.h"
#include "support/LoopbackMediaHub.h"
#include "support/MemorySecretStore.h"
#include "support/TempHome.h"

#include <QPoint>
#include <QPointer>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QQuickItem;
class QQuickView;
class QQuickWindow;
class QWidget;

// The whole application against the fake service in this process: the real
// delegate, its real views, the demo office, a keychain in memory and a
// defaults store in a temporary home. Views are driven by objectName with
// synthesised input, and every screen a test reaches is written as a PNG
// under the build tree.
class AppHarness : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds a delegate over the same keychain and defaults (a fresh start
    // of the program) and finishes its launch; links are handed over right
    // after it, as the desktop hands over the link the program started with.
    void launch(const QStringList &links = {});
    // Ends the running delegate, as quitting the program does.
    void quit();

    AppDelegate &app() { return *m_app; }
    // The running delegate's camera, microphone and speakers; none before its
    // first call.
    LocalMedia *localMedia() const { return m_localMedia; }
    QQuickView &window();
    QString screen();
    QQuickItem *item(const QString &objectName);
    // Searched in the item tree, where the delegates of views and the items
    // of loaders hang too; visible items first.
    static QQuickItem *itemBelow(QQuickItem *parent, const QString &objectName);

    // The application's own floating panel among the windows; none before
    // it is built.
    static QQuickView *floatingPanelView();

    void click(const QString &objectName);
    // A notice (by its object name) takes clicks once it shows and, in the
    // workspace's notices column, has moved in: while it slides from under the top edge, its buttons'
    // middles can still lie in the clipped part.
    bool noticeAtRest(const QString &objectName);
    // Scrolls the nearest scrolling view around the item until it shows whole.
    static void scrollIntoView(QQuickItem *target);
    // Opens the menu of a PlendixMenu item and runs its entry of that title.
    void chooseFromMenu(QQuickItem *menu, const QString &title);
    void typeInto(const QString &objectName, const QString &text);
    void pressReturn();
    // Launches and types the fake service's demo account into the sign-in
    // screen, without submitting it; false when the screen never came.
    bool launchAndFillInTheDemoAccount();
    // Waits (without a time limit of its own beyond the test's) until the
    // condition holds; fails the test when it never does within 20 s.
    bool waitFor(const std::function<bool()> &condition);
    // Writes the window (the main window when none is given) as
    // "<test>-<n>-<name>.png" under the screens folder.
    void capture(const QString &name);
    void capture(const QString &name, QQuickWindow &window);
    // A menu or another widget, as it paints itself.
    void capture(const QString &name, QWidget &widget);

    QList<FakeRequest> requestsTo(const QByteArray &method, const QString &path) const;

    TempHome home;
    FakeService service;
    FakeAuthRoutes auth {service};
    // The demo office's room with a colleague in its call.
    DemoOfficeBusiestRoom busiestRoom;
    LoopbackMediaHub hub;
    // The media room of every call of the next launch; the hub's by default.
    HarnessMediaEngine::RoomMaker makeMediaRoom;
    // The media engine of the next launch instead of one making those rooms.
    AppDelegate::MediaEngineMaker makeMediaEngine;
    // The computer's devices of the next launch; the system's when none.
    DeviceSource *devices = nullptr;
    // Addresses the application opened, and how often it ended the process.
    QList<QUrl> openedURLs;
    int terminations = 0;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::unique_ptr<QSettings> defaults;
    // Where the call keys of every launch are grabbed: never the desktop's.
    HotKeyBackendDouble hotKeyBackend;
    // The running delegate's source of shared screens; none before launch.
    SyntheticCaptureSource *captureSource = nullptr;

private:
    QPoint centreOf(QQuickItem *item);
    // "<screens>/<test>-<n>-<name>.png", numbered in the order taken.
    QString captureFile(const QString &name);

    std::unique_ptr<AppDelegate> m_app;
    QPointer<LocalMedia> m_localMedia;
    int m_captures = 0;
};
