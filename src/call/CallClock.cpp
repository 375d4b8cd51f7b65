/*
 * Supplies the clock from steady_clock, which changes to the wall clock don't move, and
 * scaledSleep().
 */
#include "call/CallClock.h"

CallClock CallClock::steady()
{
    return {
        .now =
            [] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
            },
        .sleep = scaledSleep(),
    };
}
