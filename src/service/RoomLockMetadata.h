#pragma once

#include "foundation/JsonReader.h"

#include <QString>

#include <optional>
#include <utility>

// The lock as the media room's metadata reports it.
struct RoomLockMetadata
{
    std::optional<bool> locked;
    std::optional<QString> lockedByName;

    static RoomLockMetadata fromJson(const JsonReader &json);
    bool operator==(const RoomLockMetadata &) const = default;

    // (is locked, by whom); never fails: unreadable metadata reads unlocked.
    static std::pair<bool, std::optional<QString>> parse(const std::optional<QString> &metadata);
};
