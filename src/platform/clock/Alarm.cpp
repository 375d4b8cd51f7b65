#include "platform/clock/Alarm.h"

Alarm::Alarm(Sleeper sleep)
    : m_sleep(std::move(sleep))
{
}

Alarm::~Alarm()
{
    stop();
}

void Alarm::start(std::chrono::milliseconds delay, std::function<void()> ring)
{
    stop();
    m_armed = std::make_shared<bool>(true);
    wait(m_sleep, delay, m_armed, std::move(ring));
}

void Alarm::stop()
{
    if (m_armed) {
        *m_armed = false;
        m_armed.reset();
    }
}

// Disarms before ringing, so that the ring may start the alarm again.
QCoro::Task<> Alarm::wait(Sleeper sleep, std::chrono::milliseconds delay, std::shared_ptr<bool> armed,
                          std::function<void()> ring)
{
    co_await sleep(delay);
    if (!*armed) {
        co_return;
    }
    *armed = false;
    ring();
}
