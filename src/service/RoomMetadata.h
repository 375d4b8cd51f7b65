#pragma once

#include "foundation/DecodingError.h"
#include "foundation/JsonReader.h"

#include <QString>

#include <optional>

// The media room's metadata is whatever text the media server carries for
// the room; several writers share it, so a reader takes what it can use and
// treats anything unreadable as if nothing were there.
template<typename Record> std::optional<Record> decodeRoomMetadata(const std::optional<QString> &metadata)
{
    if (!metadata || !metadata->isValidUtf16()) {
        return std::nullopt;
    }
    try {
        return Record::fromJson(JsonReader::fromDocument(metadata->toUtf8()));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}
