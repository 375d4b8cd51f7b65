#pragma once

#include "call/CallSleep.h"

#include <chrono>
#include <functional>

// How the call tells the time of its short-lived marks: typing marks,
// reactions and strokes that fade, and the pace of the local typing notice.
// Kept apart from the engine's knock and rejoin waits so tests can hold a
// mark on screen while those schedules run on.
struct CallClock
{
    // A steady time; only differences between two readings mean anything.
    std::function<std::chrono::milliseconds()> now;
    CallSleep sleep;

    static CallClock steady();
};
