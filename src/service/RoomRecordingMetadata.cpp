/*
 * Takes the recording state out of a room's metadata text, in two steps: decode to a record, then
 * reduce to a pair.
 */
#include "service/RoomRecordingMetadata.h"

#include "service/RoomMetadata.h"

RoomRecordingMetadata RoomRecordingMetadata::fromJson(const JsonReader &json)
{
    return {json.optionalBoolean(QStringLiteral("recording")), json.optionalString(QStringLiteral("startedByName"))};
}

std::pair<bool, std::optional<QString>> RoomRecordingMetadata::parse(const std::optional<QString> &metadata)
{
    const auto record = decodeRoomMetadata<RoomRecordingMetadata>(metadata);
    if (!record) {
        return {false, std::nullopt};
    }
    // A record without the flag counts as not recording, yet keeps its name.
    return {record->recording.value_or(false), record->startedByName};
}
