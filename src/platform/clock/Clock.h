#pragma once

#include "platform/clock/Sleeper.h"

#include <chrono>
#include <functional>

// A reading of steady time and a wait on the same time. The call times its
// short-lived marks with one (typing marks, reactions and strokes that fade,
// the pace of the local typing notice), kept apart from the waits of its
// knock and rejoin schedules so tests can hold a mark on screen while those
// schedules run on.
struct Clock
{
    // A steady time; only differences between two readings mean anything.
    std::function<std::chrono::milliseconds()> now;
    Sleeper sleep;

    static Clock steady();
};
