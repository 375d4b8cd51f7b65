#include "effects/CameraEffectsEngine.h"
#include "foundation/Log.h"
#include "foundation/ProgramModule.h"

namespace {

// Processors and models made by the engine live until the program ends,
// which is why a module stays loaded.
const CameraEffectsEngine *load()
{
    const ProgramModule module = ProgramModule::load(CameraEffectsEngine::kModuleFileName, "plendixCameraEffectsEngine",
                                                     PLENDIX_MODULE_VERSION);
    if (module.entry) {
        using Entry = const CameraEffectsEngine *(*)();
        return reinterpret_cast<Entry>(module.entry)();
    }
    Log::write(
        Log::Category::call,
        QStringLiteral("Camera effects unavailable: the effects engine cannot be loaded (%1)").arg(module.failure));
    return nullptr;
}

} // namespace

const CameraEffectsEngine *CameraEffectsEngine::loaded()
{
    static const CameraEffectsEngine *const engine = load();
    return engine;
}
