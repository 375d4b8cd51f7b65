#pragma once

#include "foundation/JsonReader.h"

// The answer to starting or stopping a recording: whether the room is being
// recorded now.
struct RecordingResult
{
    bool recording = false;

    static RecordingResult fromJson(const JsonReader &json) { return {json.boolean(QStringLiteral("recording"))}; }
    bool operator==(const RecordingResult &) const = default;
};
