#include "platform/clock/Sleeper.h"

#include <QTimer>

#include <QCoroTimer>

namespace {

// Precise, because a heartbeat or a deadline of seconds must not drift by the
// few percent a coarse timer allows.
QCoro::Task<> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(delay);
    co_await timer;
}

} // namespace

Sleeper scaledSleep(double scale)
{
    return [scale](std::chrono::milliseconds delay) {
        return sleepFor(std::chrono::milliseconds(qRound64(static_cast<double>(delay.count()) * scale)));
    };
}
