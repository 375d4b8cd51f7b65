#include "platform/clock/Alarm.h"

#include <utility>

Alarm::Alarm(std::optional<Sleeper> sleep)
    : m_sleep(std::move(sleep))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // Handed over before it runs, so that the ring may start the alarm again.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const std::function<void()> ring = std::exchange(m_ring, {});
        if (ring) {
            ring();
        }
    });
}

Alarm::~Alarm()
{
    stop();
}

void Alarm::start(std::chrono::milliseconds delay, std::function<void()> ring)
{
    stop();
    if (!m_sleep) {
        m_ring = std::move(ring);
        m_timer.start(delay);
        return;
    }
    m_armed = std::make_shared<bool>(true);
    wait(*m_sleep, delay, m_armed, std::move(ring));
}

void Alarm::stop()
{
    m_timer.stop();
    m_ring = {};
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
