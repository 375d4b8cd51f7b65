#pragma once

#include <algorithm>
#include <cmath>

// Counts the reconnect waits scheduled since the last reset. The waits double
// from half a second and stop growing at 30 s, so a service that stays away
// is asked twice a minute at most.
struct ReconnectBackoff
{
    int attempt = 0;

    static double waitSeconds(int attempt) { return std::min(0.5 * std::exp2(std::min(attempt, 6)), 30.0); }

    // The wait for the attempt now due; counts it.
    double next() { return waitSeconds(attempt++); }

    bool operator==(const ReconnectBackoff &) const = default;
};
