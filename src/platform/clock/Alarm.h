#pragma once

#include "platform/clock/Sleeper.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A wait that can be called off: a precise single-shot timer in real time,
// or, for work whose schedule tests run in virtual time, a wait taken on a
// sleeper. A sleeper's wait called off still runs its course, but rings
// nothing; a timer's wait ends at once, so nothing outlives the alarm.
class Alarm
{
public:
    explicit Alarm(std::optional<Sleeper> sleep = std::nullopt);
    ~Alarm();
    Alarm(const Alarm &) = delete;
    Alarm &operator=(const Alarm &) = delete;

    // Calls off the wait under way; `ring` runs once `delay` has passed,
    // unless this one is called off first.
    void start(std::chrono::milliseconds delay, std::function<void()> ring);
    void stop();

private:
    // The alarm may be gone when the wait ends: only the shared flag tells.
    static QCoro::Task<> wait(Sleeper sleep, std::chrono::milliseconds delay, std::shared_ptr<bool> armed,
                              std::function<void()> ring);

    std::optional<Sleeper> m_sleep;
    QTimer m_timer;
    std::function<void()> m_ring;
    std::shared_ptr<bool> m_armed;
};
