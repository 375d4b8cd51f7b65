#include "foundation/ProgramModule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

QStringList ProgramModule::placesOf(const QString &builtPath)
{
    QStringList paths;
    if (QCoreApplication::instance()) {
        paths.append(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QFileInfo(builtPath).fileName());
    }
    paths.append(builtPath);
    return paths;
}

ProgramModule ProgramModule::entryIn(const QStringList &paths, const char *entryName)
{
    QStringList failures;
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        QLibrary module(path);
        if (!module.load()) {
            failures.append(module.errorString());
        } else if (const QFunctionPointer entry = module.resolve(entryName)) {
            return {entry, {}};
        } else {
            failures.append(QStringLiteral("%1 has no entry %2").arg(path, QLatin1String(entryName)));
        }
    }
    return {nullptr,
            failures.isEmpty() ? QStringLiteral("not found in %1").arg(paths.join(QStringLiteral(", ")))
                               : failures.join(QStringLiteral("; "))};
}
