/*
 * Makes real waits from QCoro's timer: at scale 0.5, 1000 ms becomes 500.
 */
#include "call/CallSleep.h"

#include <QCoroTimer>

CallSleep scaledSleep(double scale)
{
    return [scale](std::chrono::milliseconds delay) {
        return QCoro::sleepFor(std::chrono::milliseconds(qRound64(static_cast<double>(delay.count()) * scale)));
    };
}
