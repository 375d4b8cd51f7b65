#pragma once

#include "foundation/JsonReader.h"

#include <QString>

#include <optional>
#include <utility>

// The recording as the media room's metadata reports it.
struct RoomRecordingMetadata
{
    std::optional<bool> recording;
    std::optional<QString> startedByName;

    static RoomRecordingMetadata fromJson(const JsonReader &json);
    bool operator==(const RoomRecordingMetadata &) const = default;

    // (is recording, started by whom); never fails: unreadable metadata reads
    // as not recording.
    static std::pair<bool, std::optional<QString>> parse(const std::optional<QString> &metadata);
};
