#pragma once

#include "platform/clock/Sleeper.h"

#include <chrono>
#include <functional>
#include <memory>

// A wait that can be called off, taken on a Sleeper: what a single-shot timer
// is to real time, for work whose schedule tests run in virtual time. A wait
// called off still runs its course on the sleeper, but rings nothing.
class Alarm
{
public:
    explicit Alarm(Sleeper sleep);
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

    Sleeper m_sleep;
    std::shared_ptr<bool> m_armed;
};
