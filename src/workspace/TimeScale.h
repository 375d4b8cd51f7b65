#pragma once

#include <chrono>
#include <cmath>

// How long the presence channel's waits really last. The client runs at
// factor 1; tests shrink the back-off and the heartbeat to milliseconds so
// that minutes of schedule pass in a moment. Deadlines scale apart: a test of
// the schedule keeps them long, so that a slow machine's handshake is never
// taken for a silent service.
struct TimeScale
{
    double factor = 1.0;
    double deadlineFactor = 1.0;

    std::chrono::milliseconds scaled(double seconds) const { return scaledBy(seconds, factor); }
    std::chrono::milliseconds scaledDeadline(double seconds) const { return scaledBy(seconds, deadlineFactor); }

private:
    static std::chrono::milliseconds scaledBy(double seconds, double by)
    {
        return std::chrono::milliseconds(std::llround(seconds * 1000.0 * by));
    }
};
