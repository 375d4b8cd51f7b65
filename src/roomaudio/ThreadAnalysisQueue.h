#pragma once

#include "roomaudio/AnalysisQueue.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// The analysis queue on a thread of its own, timed by the monotonic clock.
class ThreadAnalysisQueue final : public AnalysisQueue
{
public:
    ThreadAnalysisQueue();
    // Lets a running handler finish and ends the thread.
    ~ThreadAnalysisQueue() override;

    ThreadAnalysisQueue(const ThreadAnalysisQueue &) = delete;
    ThreadAnalysisQueue &operator=(const ThreadAnalysisQueue &) = delete;

    Clock::time_point now() const override { return Clock::now(); }
    TimerId addTimer(Clock::duration first, Clock::duration period, std::function<void()> handler) override;
    void cancel(TimerId timer) override;
    void drain() override;

private:
    struct Timer
    {
        Clock::time_point due;
        Clock::duration period;
        std::shared_ptr<std::function<void()>> handler;
    };

    void run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextId = 1;
    bool m_handlerRunning = false;
    bool m_quitting = false;
    std::thread m_thread;
};
