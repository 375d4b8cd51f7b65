/*
 * Shows the interface kit's gallery in a window, or saves one picture per section when a
 * screenshot folder is given. main prepares the kit and the engine, creates the gallery item from
 * QML and puts it in a window. It then either enters the event loop or hands window and item to
 * writeScreenshots, which steps through the sections.
 */
#include "ui/kit/Kit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// A statically linked QML module has nothing else referring to its plugin, so without this line
// the linker may drop it and its types would not be found.
Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)

namespace {

// Lets layouts, loaders and the short entrance fades settle before a grab.
void settle(int milliseconds)
{
    // A nested event loop keeps timers, animations and rendering running during the wait; a plain
    // sleep would freeze them.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

int writeScreenshots(QQuickWindow &window, QQuickItem &gallery, const QString &folder)
{
    // mkpath also succeeds when the folder already exists, so a repeated run writes into the same
    // one.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    const QStringList sections = gallery.property("sections").toStringList();
    for (const QString &section : sections) {
        // The switch only starts the change of section; grabbing before the wait could catch a
        // half-faded page.
        gallery.setProperty("section", section);
        settle(400);
        const QString path = QDir(folder).filePath(section + QStringLiteral(".png"));
        if (!window.grabWindow().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plendix-gallery"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Every control of the interface kit."));
    options.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Write one PNG per section into <folder> and exit."),
                                        QStringLiteral("folder"));
    options.addOption(screenshot);
    options.process(app);

    Kit::startUp();
    QQmlEngine engine;
    Kit::prepareEngine(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    // Declared after the engine, so the gallery is destroyed before the engine it runs on.
    std::unique_ptr<QObject> object(component.create());
    // Null both when creation failed and when the root object is not a visual item.
    auto *gallery = qobject_cast<QQuickItem *>(object.get());
    if (!gallery) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    QQuickWindow window;
    window.setTitle(QStringLiteral("Plendix interface kit"));
    window.resize(int(gallery->width()), int(gallery->height()));
    // This sets the visual parent only; the unique_ptr above still owns the gallery.
    gallery->setParentItem(window.contentItem());
    window.show();

    if (options.isSet(screenshot)) {
        return writeScreenshots(window, *gallery, options.value(screenshot));
    }
    return app.exec();
}
