#include "effects/CameraEffectsEngine.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {

// Beside the program when it is installed; where the build leaves it
// otherwise (the tests, the try-out, the benchmarks).
QStringList modulePaths()
{
    const QString fileName = QFileInfo(QStringLiteral(PLENDIX_EFFECTS_ENGINE_PATH)).fileName();
    QStringList paths;
    if (QCoreApplication::instance()) {
        paths.append(QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName);
    }
    paths.append(QStringLiteral(PLENDIX_EFFECTS_ENGINE_PATH));
    return paths;
}

const CameraEffectsEngine *load()
{
    using Entry = const CameraEffectsEngine *(*)();
    QStringList failures;
    for (const QString &path : modulePaths()) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // Never unloaded: processors and models made by it live until the
        // program ends.
        QLibrary module(path);
        if (const auto entry = reinterpret_cast<Entry>(module.resolve("plendixCameraEffectsEngine"))) {
            return entry();
        }
        failures.append(module.errorString());
    }
    Log::write(Log::Category::call,
               QStringLiteral("Camera effects unavailable: the effects engine cannot be loaded (%1)")
                   .arg(failures.isEmpty() ? QStringLiteral("not found") : failures.join(QStringLiteral("; "))));
    return nullptr;
}

} // namespace

const CameraEffectsEngine *CameraEffectsEngine::loaded()
{
    static const CameraEffectsEngine *const engine = load();
    return engine;
}
