// The yardstick of the start-up benchmark: the least Qt Quick program there
// is, one QML window of the program's size and colour, in a program of its
// own that links only Qt.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window { width: 1184; height: 668; color: \"#0F1115\"; visible: true }"));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return QGuiApplication::exec();
}
