#include "platform/mediaengine/MediaEngine.h"
#include "foundation/Log.h"
#include "foundation/ProgramModule.h"
#include "platform/mediaroom/MediaRoomError.h"

std::unique_ptr<MediaEngine> MediaEngine::load(DeviceSource &devices)
{
    return loadFrom(ProgramModule::placeOf(kModuleFileName), devices);
}

std::unique_ptr<MediaEngine> MediaEngine::loadFrom(const QString &modulePath, DeviceSource &devices)
{
    // The engine's rooms, tracks and GStreamer's threads may run until the
    // program ends, which is why a module stays loaded.
    const ProgramModule module = ProgramModule::entryIn(modulePath, "plendixMediaEngine", PLENDIX_MODULE_VERSION);
    if (module.entry) {
        using Entry = MediaEngine *(*)(DeviceSource *);
        return std::unique_ptr<MediaEngine>(reinterpret_cast<Entry>(module.entry)(&devices));
    }
    Log::write(Log::Category::call, QStringLiteral("The media engine cannot be loaded: %1").arg(module.failure));
    throw MediaRoomError(
        MediaRoomError::Kind::internal,
        QStringLiteral("Calls are unavailable: the media engine cannot be loaded (%1)").arg(module.failure));
}
