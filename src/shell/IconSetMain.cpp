// Writes the application's icon set as a desktop's icon theme expects it:
// <folder>/hicolor/<n>x<n>/apps/plendix.png for every size, and the SVG under
// hicolor/scalable/apps. Run by the build; its output is what a package
// installs beside the desktop entry.

#include "shell/AppIcon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2) {
        qCritical("usage: plendix-icon-set <folder>");
        return 2;
    }
    const QDir folder(arguments.at(1));
    const QIcon icon = AppIcon::application();
    for (const int side : AppIcon::sizes()) {
        const QString path = folder.filePath(QStringLiteral("hicolor/%1x%1/apps/plendix.png").arg(side));
        if (!QDir().mkpath(QFileInfo(path).path()) || !icon.pixmap(side, side).save(path)) {
            qCritical("could not write %s", qPrintable(path));
            return 1;
        }
    }
    const QString scalable = folder.filePath(QStringLiteral("hicolor/scalable/apps/plendix.svg"));
    QDir().mkpath(QFileInfo(scalable).path());
    QFile::remove(scalable);
    return QFile::copy(QStringLiteral(":/plendix/icons/plendix.svg"), scalable) ? 0 : 1;
}
