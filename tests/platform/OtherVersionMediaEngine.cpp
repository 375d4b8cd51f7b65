// A module with the media engine's entries, built for another version of the
// program: its engine must never be made.
#include "platform/mediaengine/MediaEngine.h"

#include <cstdlib>

extern "C" Q_DECL_EXPORT const char *plendixMediaEngineVersion()
{
    return "0.0.0-other";
}

extern "C" Q_DECL_EXPORT MediaEngine *plendixMediaEngine(DeviceSource *)
{
    std::abort();
}
