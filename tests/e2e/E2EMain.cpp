#include "call/CallSession.h"
#include "support/TestRunLog.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

// The views need a GUI application; the rest is as in every other test program.
int main(int argc, char **argv)
{
    // Listing the tests happens without the test environment: no display then.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plendix"));
    QApplication::setQuitOnLastWindowClosed(false);
    const TestRunLog log;
    // Pictures of the screens come out the same on every machine, unless the
    // entry asks for a hardware renderer (QSG_RHI_BACKEND), as users have.
    if (!qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The one-shot waits of a call and its views (a knock's pace, a typing
    // mark, a reaction, a released speaker) outlive the test that started
    // them; still pending when the program ends, each is a coroutine the leak
    // check reports. The knock interval is the longest of them.
    if (!GTEST_FLAG_GET(list_tests)) {
        QTest::qWait(int(CallSession::kKnockInterval.count()) + 500);
    }
    // Qt Quick's render context lets go of the textures of windows already
    // gone only when a window is next drawn, or when the last one goes. One
    // more window, drawn and closed, lets it do so before the leak check.
    {
        QQuickWindow last;
        last.resize(1, 1);
        last.show();
        if (QTest::qWaitForWindowExposed(&last)) {
            last.grabWindow();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
