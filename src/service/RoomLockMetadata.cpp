/*
 * Takes the lock out of a room's metadata text; text that decodes but holds no lock flag reads as
 * unlocked, while any name in it is still passed on.
 */
#include "service/RoomLockMetadata.h"

#include "service/RoomMetadata.h"

RoomLockMetadata RoomLockMetadata::fromJson(const JsonReader &json)
{
    return {json.optionalBoolean(QStringLiteral("locked")), json.optionalString(QStringLiteral("lockedByName"))};
}

std::pair<bool, std::optional<QString>> RoomLockMetadata::parse(const std::optional<QString> &metadata)
{
    const auto record = decodeRoomMetadata<RoomLockMetadata>(metadata);
    if (!record) {
        return {false, std::nullopt};
    }
    return {record->locked.value_or(false), record->lockedByName};
}
