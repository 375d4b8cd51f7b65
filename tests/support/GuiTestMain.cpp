#include "support/TestRunLog.h"

#include <QApplication>
#include <gtest/gtest.h>

// For tests that load QML or build widget menus: a full application object,
// headless unless the caller chose a platform (test discovery runs the binary
// outside ctest's environment).
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Plendix"));
    const TestRunLog log;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
