#pragma once

#include <chrono>
#include <cmath>

// How long the presence channel's waits really last. The client runs at
// factor 1; tests shrink the back-off and the heartbeat to milliseconds so
// that minutes of schedule pass in a moment.
struct TimeScale
{
    double factor = 1.0;

    std::chrono::milliseconds scaled(double seconds) const
    {
        return std::chrono::milliseconds(std::llround(seconds * 1000.0 * factor));
    }
};
