#pragma once

#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomOptions.h"

#include <QString>

#include <memory>

class DeviceSource;

// What carries the calls: this computer's camera, microphone and speakers,
// and the media rooms that capture and play through them. The program's
// engine (LiveKit's protocol on GStreamer) is a module of its own, loaded
// with the first call, so that GStreamer's WebRTC stack, libnice and protobuf
// are linked by no program and mapped by no process before a call needs them.
class MediaEngine
{
public:
    virtual ~MediaEngine() = default;

    // A media room that captures and plays through this engine's devices;
    // the engine must outlive it.
    virtual std::unique_ptr<MediaRoom> makeRoom(const MediaRoomOptions &options) = 0;

    // The module loaded from its place (ProgramModule), and an engine of it
    // made on devices, which must outlive the engine. Throws MediaRoomError
    // (internal) when the module cannot be loaded, has no entry or was built
    // for another version of the program.
    static std::unique_ptr<MediaEngine> load(DeviceSource &devices);
    // The same from the module at this path.
    static std::unique_ptr<MediaEngine> loadFrom(const QString &modulePath, DeviceSource &devices);

    static inline const QString kModuleFileName = QStringLiteral("libplendix_livekit_engine.so");
};

// The module's entry, looked up by this name: a new engine on devices, which
// the caller owns; and the version of the program it was built with.
extern "C" MediaEngine *plendixMediaEngine(DeviceSource *devices);
extern "C" const char *plendixMediaEngineVersion();
