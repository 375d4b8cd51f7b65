#include "foundation/ProgramModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <optional>

#include <sys/stat.h>

namespace {

const QString kBuildTreeCache = QStringLiteral("CMakeCache.txt");
const QString kBuildTreeModules = QStringLiteral("modules");

QString runningProgram()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                        : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// The owner of the entry itself: a link is not followed.
std::optional<uid_t> ownerOf(const QString &path)
{
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_uid;
}

// The build tree the program runs from: the nearest folder above it that
// holds CMake's cache, if the program's owner owns that cache and the folder
// that holds it. Whoever owns either could put modules there; a cache that
// is a link of another user's, to the owner's own file, does not make the
// folder the owner's.
std::optional<QDir> buildTreeOf(const QFileInfo &program)
{
    QDir folder = program.absoluteDir();
    do {
        const QString cache = folder.filePath(kBuildTreeCache);
        if (QFileInfo(cache).isFile()) {
            const uid_t owner = program.ownerId();
            const bool isOwners = ownerOf(cache) == owner && ownerOf(folder.absolutePath()) == owner;
            return isOwners ? std::optional<QDir>(folder) : std::nullopt;
        }
    } while (folder.cdUp());
    return std::nullopt;
}

} // namespace

QString ProgramModule::placeOf(const QString &fileName, const QString &programPath)
{
    const QFileInfo program(programPath.isEmpty() ? runningProgram() : programPath);
    const QString beside = program.absoluteDir().filePath(fileName);
    if (QFileInfo::exists(beside)) {
        return beside;
    }
    if (const std::optional<QDir> build = buildTreeOf(program)) {
        return build->filePath(kBuildTreeModules + QLatin1Char('/') + fileName);
    }
    return beside;
}

ProgramModule ProgramModule::entryIn(const QString &path, const char *entryName, const char *version)
{
    if (!QFileInfo::exists(path)) {
        return {nullptr, QStringLiteral("%1: not found").arg(path)};
    }
    QLibrary module(path);
    if (!module.load()) {
        return {nullptr, QStringLiteral("%1: %2").arg(path, module.errorString())};
    }
    const QByteArray versionName = QByteArray(entryName) + kProgramModuleVersionSuffix;
    const auto moduleVersion = reinterpret_cast<ProgramModuleVersion>(module.resolve(versionName.constData()));
    const QFunctionPointer entry = module.resolve(entryName);
    if (!moduleVersion || !entry) {
        const QByteArray missing = moduleVersion ? QByteArray(entryName) : versionName;
        return {nullptr, QStringLiteral("%1: no entry %2").arg(path, QString::fromUtf8(missing))};
    }
    if (qstrcmp(moduleVersion(), version) != 0) {
        return {nullptr,
                QStringLiteral("%1: built for version %2, not this program's %3")
                    .arg(path, QString::fromUtf8(moduleVersion()), QString::fromUtf8(version))};
    }
    return {entry, {}};
}

ProgramModule ProgramModule::load(const QString &fileName, const char *entryName, const char *version)
{
    return entryIn(placeOf(fileName), entryName, version);
}
