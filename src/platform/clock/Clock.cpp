#include "platform/clock/Clock.h"

Clock Clock::steady()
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
