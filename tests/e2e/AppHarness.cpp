/*
 * Runs the application's delegate inside the test process and drives its views with synthesised
 * input. SetUp starts and seeds the service and prepares the defaults and the media room maker,
 * which outlive a launch; launch builds a delegate over them and quit destroys it, so one test can
 * start the program several times. Input helpers find their target through item and aim with
 * centreOf, then act on the main window. Whatever reads the window, screen or items needs a launch
 * first, because it goes through m_app.
 */
#include "e2e/AppHarness.h"

#include "shell/MainWindowController.h"
#include "shell/RootViewModel.h"
#include "support/LoopbackMediaRoom.h"
#include "support/PatientRoomTimeouts.h"
#include "ui/kit/PlendixMenu.h"
#include "workspace/PresenceController.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QWidget>
#include <QtQuickTest/quicktest.h>

void AppHarness::SetUp()
{
    // The computer of every launch offers the test camera, tone and speaker,
    // so a call captures and plays on a machine without devices.
    qputenv("PLENDIX_TEST_DEVICES", "1");
    ASSERT_TRUE(service.start());
    busiestRoom = seedDemoOffice(service, auth);
    defaults = std::make_unique<QSettings>(home.path() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
    LoopbackMediaHub *media = &hub;
    makeMediaRoom = [media](const MediaRoomOptions &options, LocalMedia &local) {
        local.setCameraOpeningBound(kPatientCameraOpening);
        return std::make_unique<LoopbackMediaRoom>(media, local, options);
    };
}

void AppHarness::TearDown()
{
    quit();
}

void AppHarness::launch(const QStringList &links)
{
    // A delegate still running ends first, so two never work on the same defaults and hot key
    // backend at once.
    quit();
    AppDelegate::Platform platform {
        .defaults = defaults.get(),
        .apiBaseURL = service.baseURL(),
        .secrets = secrets,
        .makeMediaEngine = makeMediaEngine ? makeMediaEngine
                                           : [this, makeRoom = makeMediaRoom](DeviceSource &devices) {
                                                 // makeRoom is a copy taken at launch: replacing
                                                 // makeMediaRoom later affects only the next launch.
                                                 auto engine = std::make_unique<HarnessMediaEngine>(devices, makeRoom);
                                                 // Ownership goes to the caller. m_localMedia is a
                                                 // QPointer, so it turns null by itself when the
                                                 // media is destroyed.
                                                 m_localMedia = &engine->media();
                                                 return engine;
                                             },
        .devices = devices,
        .callSleep = std::nullopt,
        .makeCaptureSource =
            [this] {
                auto source = std::make_unique<SyntheticCaptureSource>();
                captureSource = source.get();
                return source;
            },
        .hotKeys = &hotKeyBackend,
        // A bus never connected: no notification leaves the test.
        .notificationBus = QDBusConnection(QStringLiteral("plendix-e2e-no-bus")),
        .openURL = [this](const QUrl &url) { openedURLs.append(url); },
        .terminate = [this] { ++terminations; },
    };
    m_app = std::make_unique<AppDelegate>(std::move(platform));
    m_app->applicationDidFinishLaunching();
    if (!links.isEmpty()) {
        m_app->open(links);
    }
    // Returns only once the window is exposed, so that the clicks and grabs that follow meet a
    // window on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
}

void AppHarness::quit()
{
    if (m_app) {
        m_app->presence()->stop();
        m_app.reset();
        // Unlike m_localMedia this is a plain pointer to an object handed to the delegate, so it
        // has to be cleared by hand.
        captureSource = nullptr;
        // Answers still on their way reach nobody once their owners are gone.
        QTest::qWait(50);
    }
}

QQuickView &AppHarness::window()
{
    return *m_app->mainWindow()->window();
}

QString AppHarness::screen()
{
    return m_app->rootViewModel()->screen();
}

QQuickItem *AppHarness::item(const QString &objectName)
{
    QQuickItem *root = window().rootObject();
    return root ? itemBelow(root, objectName) : nullptr;
}

namespace {

// Walks depth first and adds a match before its descendants, so found keeps tree order. The parent
// itself is not tested.
void collect(QQuickItem *parent, const QString &objectName, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : parent->childItems()) {
        if (child->objectName() == objectName) {
            found.append(child);
        }
        collect(child, objectName, found);
    }
}

} // namespace

QQuickView *AppHarness::floatingPanelView()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *view = qobject_cast<QQuickView *>(window);
        // The panel is known by the "pills" property of its root item; property() gives an invalid
        // value where there is none.
        if (view && view->rootObject() && view->rootObject()->property("pills").isValid()) {
            return view;
        }
    }
    return nullptr;
}

QQuickItem *AppHarness::itemBelow(QQuickItem *parent, const QString &objectName)
{
    QList<QQuickItem *> found;
    collect(parent, objectName, found);
    // The visible screen's items come first: a screen that is being replaced
    // may still hold an item of the same name for a moment.
    for (QQuickItem *candidate : found) {
        if (candidate->isVisible()) {
            return candidate;
        }
    }
    // With no visible match a hidden one is returned, so a non-null result does not mean the item
    // shows.
    return found.isEmpty() ? nullptr : found.first();
}

QPoint AppHarness::centreOf(QQuickItem *target)
{
    // A layout places its items when the window next polishes; until then an
    // item's centre is where it was before, or nowhere.
    QQuickTest::qWaitForPolish(target->window());
    // Scene coordinates are what mouseClick takes: an unscaled 100 by 40 item at (10, 20) gives
    // (60, 40).
    return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
}

bool AppHarness::noticeAtRest(const QString &objectName)
{
    const QQuickItem *notice = item(objectName);
    if (!notice || !notice->isVisible()) {
        return false;
    }
    // A notice of the notices column rests once its slot is all the way open.
    for (const QQuickItem *above = notice->parentItem(); above; above = above->parentItem()) {
        // Items without the property give an invalid value and are passed over, so the nearest
        // ancestor that has one decides. A slot at 0.98 is still moving.
        const QVariant openness = above->property("openness");
        if (openness.isValid()) {
            return openness.toReal() == 1;
        }
    }
    // Outside such a slot nothing slides, and being visible is enough.
    return true;
}

void AppHarness::click(const QString &objectName)
{
    QQuickItem *target = item(objectName);
    ASSERT_NE(target, nullptr) << qPrintable(objectName);
    QTest::mouseClick(&window(), Qt::LeftButton, {}, centreOf(target));
}

void AppHarness::scrollIntoView(QQuickItem *target)
{
    ASSERT_NE(target, nullptr);
    for (QQuickItem *parent = target->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->inherits("QQuickFlickable")) {
            auto *content = parent->property("contentItem").value<QQuickItem *>();
            // Puts the item's lower edge on the view's lower edge: a bottom at 900 in a view 600
            // high gives contentY 300, while a bottom at 400 is held at 0.
            const qreal bottom = target->mapToItem(content, QPointF(0, target->height())).y();
            parent->setProperty("contentY", qMax(0.0, bottom - parent->height()));
            return;
        }
    }
}

void AppHarness::chooseFromMenu(QQuickItem *menu, const QString &title)
{
    ASSERT_NE(menu, nullptr) << qPrintable(title);
    PlendixMenuHost *host = menu->findChild<PlendixMenuHost *>();
    ASSERT_NE(host, nullptr) << qPrintable(title);
    ASSERT_TRUE(QMetaObject::invokeMethod(menu, "open"));
    ASSERT_NE(host->menu(), nullptr) << qPrintable(title);
    for (QAction *action : host->menu()->actions()) {
        if (action->text() == title) {
            // Triggering an action directly does not close its menu as a click would, hence the
            // close that follows.
            action->trigger();
            host->menu()->close();
            // The menu had the keyboard; the window takes it back.
            window().requestActivate();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
            return;
        }
    }
    FAIL() << "no menu entry " << qPrintable(title);
}

void AppHarness::typeInto(const QString &objectName, const QString &text)
{
    QQuickItem *field = item(objectName);
    ASSERT_NE(field, nullptr) << qPrintable(objectName);
    // A labelled field takes clicks on its text input, not on its caption.
    QQuickItem *input = field->findChild<QQuickItem *>(QStringLiteral("input"));
    QQuickItem *target = input ? input : field;
    QTest::mouseClick(&window(), Qt::LeftButton, {}, centreOf(target));
    // Keys go to the window and from there to whatever has focus, so without this check the text
    // could land in another field.
    ASSERT_TRUE(target->hasActiveFocus()) << qPrintable(objectName);
    for (const QChar character : text) {
        // Text must be Latin-1: toLatin1 gives 0 for other characters.
        QTest::keyClick(&window(), character.toLatin1());
    }
}

void AppHarness::pressReturn()
{
    QTest::keyClick(&window(), Qt::Key_Return);
}

bool AppHarness::launchAndFillInTheDemoAccount()
{
    launch();
    if (!waitFor([&] { return item(QStringLiteral("emailField")) != nullptr; })) {
        return false;
    }
    typeInto(QStringLiteral("emailField"), QStringLiteral("demo@plendix.test"));
    typeInto(QStringLiteral("passwordField"), QStringLiteral("demo"));
    return true;
}

bool AppHarness::waitFor(const std::function<bool()> &condition)
{
    // qWaitFor keeps the event loop running between checks, so the application can make progress
    // while the test waits at most 20 s.
    const bool met = QTest::qWaitFor(condition, 20000);
    EXPECT_TRUE(met) << "the condition never held";
    return met;
}

void AppHarness::capture(const QString &name)
{
    capture(name, window());
}

void AppHarness::capture(const QString &name, QQuickWindow &shown)
{
    // A frame with every pending change drawn.
    QTest::qWait(50);
    const QString file = captureFile(name);
    EXPECT_TRUE(shown.grabWindow().save(file)) << qPrintable(file);
}

void AppHarness::capture(const QString &name, QWidget &shown)
{
    const QString file = captureFile(name);
    EXPECT_TRUE(shown.grab().save(file)) << qPrintable(file);
}

QString AppHarness::captureFile(const QString &name)
{
    const QString folder = QStringLiteral(PLENDIX_SCREENS_DIR);
    QDir().mkpath(folder);
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The counter restarts at 1 in each test, as googletest builds a new fixture for each: a
    // CallShell test's first capture named "in-call" ends in "-1-in-call.png".
    return QStringLiteral("%1/%2-%3-%4-%5.png")
        .arg(folder, QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))
        .arg(++m_captures)
        .arg(name);
}

QList<FakeRequest> AppHarness::requestsTo(const QByteArray &method, const QString &path) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest &request : service.requests(method)) {
        if (request.path() == path) {
            matching.append(request);
        }
    }
    return matching;
}
