// The yardstick of the start-up benchmark: the least Qt Quick program there
// is, one QML window of the client's size and colour, in a program of its
// own that links only Qt. Reports its first frame and settled memory as the
// client's side does.
#include "FirstFrameReport.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window { width: 1184; height: 668; color: \"#0F1115\"; visible: true }"));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window) {
        return 1;
    }
    FirstFrameReport::reportFirstFrameOf(window);
    return QGuiApplication::exec();
}
