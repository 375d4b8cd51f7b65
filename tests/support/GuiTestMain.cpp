#include "support/TestRunLog.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <csignal>

// For tests that load QML or build widget menus: a full application object,
// headless unless the caller chose a platform (test discovery runs the binary
// outside ctest's environment).
int main(int argc, char **argv)
{
    // As in the program: a write to a connection whose other end went away
    // fails rather than ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Plendix"));
    const TestRunLog log;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
