#pragma once

#include <chrono>
#include <functional>

// A serial queue with repeating timers: handlers run one at a time, never on
// the thread that adds or cancels timers.
class AnalysisQueue
{
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = int;

    virtual ~AnalysisQueue() = default;

    // The time the queue schedules by.
    virtual Clock::time_point now() const = 0;

    // Runs the handler `first` from now and then every `period`.
    virtual TimerId addTimer(Clock::duration first, Clock::duration period, std::function<void()> handler) = 0;

    // The timer fires no more; a handler already running finishes.
    virtual void cancel(TimerId timer) = 0;

    // Returns once a handler running at the call has finished. Waiting on
    // itself would never end, so calling it from a handler throws
    // std::logic_error.
    virtual void drain() = 0;
};
