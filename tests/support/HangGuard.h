#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends the test program when the work it guards, from its construction to its
// destruction, takes longer than the limit: a wait that never ends fails the
// run with a message instead of stalling it for good.
class HangGuard
{
public:
    HangGuard(std::chrono::seconds limit, std::string what)
        : m_what(std::move(what))
        , m_watch([this, limit] { watch(limit); })
    {
    }

    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
        m_watch.join();
    }

    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", m_what.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::abort();
        }
    }

    const std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    std::thread m_watch;
};
