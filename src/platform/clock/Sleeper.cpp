#include "platform/clock/Sleeper.h"

#include <QCoroTimer>

Sleeper scaledSleep(double scale)
{
    return [scale](std::chrono::milliseconds delay) {
        return QCoro::sleepFor(std::chrono::milliseconds(qRound64(static_cast<double>(delay.count()) * scale)));
    };
}
