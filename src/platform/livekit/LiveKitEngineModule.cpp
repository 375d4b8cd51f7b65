/*
 * Gives out the LiveKit media engine and the module's version string through two C-linkage
 * functions. Every room an engine makes gets a pointer to the engine's own LocalMedia, so the
 * engine must outlive its rooms.
 */
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaengine/MediaEngine.h"

namespace {

// The rooms of a run share this computer's one camera, microphone and
// speakers.
class LiveKitMediaEngine final : public MediaEngine
{
public:
    explicit LiveKitMediaEngine(DeviceSource &devices)
        : m_media(devices)
    {
    }

    std::unique_ptr<MediaRoom> makeRoom(const MediaRoomOptions &options) override
    {
        return std::make_unique<LiveKitMediaRoom>(&m_media, options);
    }

private:
    LocalMedia m_media;
};

} // namespace

extern "C" Q_DECL_EXPORT MediaEngine *plendixMediaEngine(DeviceSource *devices)
{
    // The engine comes from a plain new; devices is dereferenced and must not be null.
    return new LiveKitMediaEngine(*devices);
}

extern "C" Q_DECL_EXPORT const char *plendixMediaEngineVersion()
{
    return PLENDIX_MODULE_VERSION;
}
