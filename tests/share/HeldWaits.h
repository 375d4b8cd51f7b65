#pragma once

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <coroutine>
#include <functional>

// Waits that last until the test lets them end: time stands still until
// expireAll(), which ends every wait asked for so far. Waits still held when
// it goes end with it.
class HeldWaits
{
public:
    HeldWaits() = default;
    HeldWaits(const HeldWaits &) = delete;
    HeldWaits &operator=(const HeldWaits &) = delete;
    ~HeldWaits() { expireAll(); }

    std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep()
    {
        return [this](std::chrono::milliseconds length) {
            m_lengths.append(length);
            return wait(this);
        };
    }
    qsizetype heldCount() const { return m_held.size(); }
    const QList<std::chrono::milliseconds> &lengths() const { return m_lengths; }

    void expireAll()
    {
        const QList<std::coroutine_handle<>> ending = std::exchange(m_held, {});
        for (std::coroutine_handle<> handle : ending) {
            handle.resume();
        }
    }

private:
    struct Held
    {
        HeldWaits *waits;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> handle) { waits->m_held.append(handle); }
        void await_resume() const { }
    };

    static QCoro::Task<> wait(HeldWaits *waits) { co_await Held {waits}; }

    QList<std::coroutine_handle<>> m_held;
    QList<std::chrono::milliseconds> m_lengths;
};
