/*
 * Runs timer handlers one at a time on a single thread, earliest due first. Callers change the
 * timer map under the lock, and run() releases that lock while a handler executes, so handlers may
 * add or cancel timers themselves.
 */
#include "roomaudio/ThreadAnalysisQueue.h"

#include <algorithm>
#include <stdexcept>

ThreadAnalysisQueue::ThreadAnalysisQueue()
    : m_thread([this] { run(); })
{
}

ThreadAnalysisQueue::~ThreadAnalysisQueue()
{
    {
        std::lock_guard guard(m_lock);
        m_quitting = true;
        m_timers.clear();
    }
    // Wakes the thread from either wait in run() so that it sees the flag; join() then waits out a
    // running handler.
    m_changed.notify_all();
    m_thread.join();
}

AnalysisQueue::TimerId ThreadAnalysisQueue::addTimer(Clock::duration first, Clock::duration period,
                                                     std::function<void()> handler)
{
    TimerId id = 0;
    {
        std::lock_guard guard(m_lock);
        id = m_nextId++;
        // A period of nothing would run the handler back to back for ever.
        const Clock::duration spacing = std::max<Clock::duration>(period, std::chrono::milliseconds(1));
        m_timers.emplace(
            id, Timer {Clock::now() + first, spacing, std::make_shared<std::function<void()>>(std::move(handler))});
    }
    m_changed.notify_all();
    return id;
}

// Does not wait for a handler already running; drain() does that.
void ThreadAnalysisQueue::cancel(TimerId timer)
{
    std::lock_guard guard(m_lock);
    m_timers.erase(timer);
}

void ThreadAnalysisQueue::drain()
{
    // Called from a handler, the wait below would never end, as the flag clears only after that
    // handler returns.
    if (std::this_thread::get_id() == m_thread.get_id()) {
        throw std::logic_error("the analysis queue cannot wait for itself");
    }
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return !m_handlerRunning; });
}

void ThreadAnalysisQueue::run()
{
    std::unique_lock guard(m_lock);
    while (!m_quitting) {
        if (m_timers.empty()) {
            m_changed.wait(guard);
            continue;
        }
        const auto next = std::ranges::min_element(m_timers, {}, [](const auto &entry) { return entry.second.due; });
        // Copied because the wait releases the lock, and cancel() may then erase the entry.
        const Clock::time_point due = next->second.due;
        if (Clock::now() < due) {
            m_changed.wait_until(guard, due);
            continue;
        }
        // Ticks missed while the thread was held up are not made up for.
        Timer &timer = next->second;
        const Clock::time_point now = Clock::now();
        // Due at 0 with a period of 100 ms and reached at 250 ms, the timer runs once and is next
        // due at 300.
        while (timer.due <= now) {
            timer.due += timer.period;
        }
        // Shares ownership, so the function outlives a cancel() during its own call.
        const auto handler = timer.handler;
        m_handlerRunning = true;
        guard.unlock();
        (*handler)();
        guard.lock();
        m_handlerRunning = false;
        m_changed.notify_all();
    }
}
