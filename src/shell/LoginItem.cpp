/*
 * Turns starting at login on or off by writing or deleting one autostart file. The file's presence
 * is the whole state: nothing is cached, so a change made outside the program counts at the next
 * call. Each failing step of a change goes through fail(), which logs it and supplies the false to
 * return.
 */
#include "shell/LoginItem.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The desktop entry's Exec rules: quoted, with its reserved characters escaped.
QString quotedProgram(const QString &path)
{
    QString escaped = path;
    // The backslash has to come first, or it would double the ones put in for the other
    // characters: a$b becomes "a\$b".
    for (const QChar reserved : {QLatin1Char('\\'), QLatin1Char('"'), QLatin1Char('`'), QLatin1Char('$')}) {
        escaped.replace(reserved, QStringLiteral("\\") + reserved);
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool fail(const QString &description)
{
    Log::write(Log::Category::app, QStringLiteral("login item change failed: ") + description);
    return false;
}

} // namespace

namespace LoginItem {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/plendix.desktop");
}

bool isEnabled()
{
    return QFileInfo::exists(entryPath());
}

bool setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        QFile entry(path);
        // Switching off what is already off succeeds; only a file that exists and cannot be
        // removed reaches fail().
        return !entry.exists() || entry.remove() || fail(entry.errorString());
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return fail(QStringLiteral("cannot create ") + QFileInfo(path).absolutePath());
    }
    // QSaveFile writes beside the target and replaces it in commit(), so a failed write leaves an
    // earlier entry whole. commit() also reports errors from write().
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly)) {
        return fail(entry.errorString());
    }
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Plendix\nExec=%1\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(quotedProgram(QCoreApplication::applicationFilePath()));
    entry.write(text.toUtf8());
    return entry.commit() || fail(entry.errorString());
}

} // namespace LoginItem
