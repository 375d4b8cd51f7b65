#pragma once

#include "foundation/JsonReader.h"

// The answer to a knock: whether it reached anyone in the room.
struct KnockResult
{
    bool delivered = false;

    static KnockResult fromJson(const JsonReader &json) { return {json.boolean(QStringLiteral("delivered"))}; }
    bool operator==(const KnockResult &) const = default;
};
