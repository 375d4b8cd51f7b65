/*
 * Lets failed assertions show payloads as their encoded JSON and strokes as one line of text,
 * through PrintTo overloads that GoogleTest picks by argument type.
 */
#pragma once

#include "share/DrawingPayload.h"
#include "share/Stroke.h"

#include <ostream>

// Readable failure messages for drawing values in GoogleTest assertions.
inline void PrintTo(const DrawingPayload &payload, std::ostream *out)
{
    *out << payload.encoded().toStdString();
}

inline void PrintTo(const Stroke &stroke, std::ostream *out)
{
    *out << stroke.id.toStdString() << " by " << stroke.authorIdentity.toStdString() << " on "
         << stroke.shareId.toStdString() << ", " << stroke.points.size() << " points"
         << (stroke.isComplete ? ", complete" : "");
    // The time is optional, so an unsettled stroke prints none.
    if (stroke.settledAt) {
        *out << ", settled at " << stroke.settledAt->count() << " ms";
    }
}
