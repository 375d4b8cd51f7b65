#include "platform/mediaengine/MediaEngine.h"
#include "foundation/Log.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {

constexpr const char *kEntry = "plendixMediaEngine";

// Beside the program when it is installed; where the build leaves it
// otherwise (the tests, the try-out, the benchmarks).
QStringList modulePaths()
{
    const QString fileName = QFileInfo(QStringLiteral(PLENDIX_MEDIA_ENGINE_PATH)).fileName();
    QStringList paths;
    if (QCoreApplication::instance()) {
        paths.append(QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName);
    }
    paths.append(QStringLiteral(PLENDIX_MEDIA_ENGINE_PATH));
    return paths;
}

} // namespace

std::unique_ptr<MediaEngine> MediaEngine::load(DeviceSource &devices)
{
    return loadFrom(modulePaths(), devices);
}

std::unique_ptr<MediaEngine> MediaEngine::loadFrom(const QStringList &modulePaths, DeviceSource &devices)
{
    using Entry = MediaEngine *(*)(DeviceSource *);
    QStringList failures;
    for (const QString &path : modulePaths) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // Never unloaded: the engine's rooms, tracks and GStreamer's threads
        // may run until the program ends.
        QLibrary module(path);
        if (!module.load()) {
            failures.append(module.errorString());
        } else if (const auto entry = reinterpret_cast<Entry>(module.resolve(kEntry))) {
            return std::unique_ptr<MediaEngine>(entry(&devices));
        } else {
            failures.append(QStringLiteral("%1 has no entry %2").arg(path, QLatin1String(kEntry)));
        }
    }
    const QString reason = failures.isEmpty()
        ? QStringLiteral("not found in %1").arg(modulePaths.join(QStringLiteral(", ")))
        : failures.join(QStringLiteral("; "));
    Log::write(Log::Category::call, QStringLiteral("The media engine cannot be loaded: %1").arg(reason));
    throw MediaRoomError(MediaRoomError::Kind::internal,
                         QStringLiteral("Calls are unavailable: the media engine cannot be loaded (%1)").arg(reason));
}
