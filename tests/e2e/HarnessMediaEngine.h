#pragma once

#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaengine/MediaEngine.h"

#include <functional>
#include <memory>

// The media engine of a launch in the end-to-end flows: this computer's
// media as the program's engine has it, and rooms of the flow's choice (the
// loopback hub's, the media server double's, one that never leaves).
class HarnessMediaEngine final : public MediaEngine
{
public:
    using RoomMaker = std::function<std::unique_ptr<MediaRoom>(const MediaRoomOptions &, LocalMedia &)>;

    HarnessMediaEngine(DeviceSource &devices, RoomMaker makeRoom)
        : m_media(devices)
        , m_makeRoom(std::move(makeRoom))
    {
    }

    std::unique_ptr<MediaRoom> makeRoom(const MediaRoomOptions &options) override
    {
        return m_makeRoom(options, m_media);
    }

    LocalMedia &media() { return m_media; }

private:
    LocalMedia m_media;
    RoomMaker m_makeRoom;
};
