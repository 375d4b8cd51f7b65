#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QThread;

// The one thread where this process touches Qt Multimedia's audio: its device
// lists, inputs, outputs and sound effects. Qt Multimedia connects to the
// sound server on first use and again after every failure, on the thread it
// was first used from, and waits there for an answer (half a minute when the
// server hangs); any other thread that uses it meanwhile waits as long. So
// nothing on the main thread uses it: objects that do live on this thread.
namespace MultimediaThread {

// Started on first use; it ends with the application. Its event loop serves
// the objects that live there.
QThread *thread();
// An object of that thread, for work posted there.
QObject *context();

// Runs work on the thread and waits that long at the most for its result:
// none when it takes longer. Work that ends after the wait gave up hands its
// result to `unclaimed` there, which undoes what it made.
template<typename T>
std::optional<T> call(std::chrono::milliseconds bound, std::function<T()> work,
                      std::function<void(T)> unclaimed = nullptr);

} // namespace MultimediaThread

namespace MultimediaThreadDetail {

template<typename T> struct Pending
{
    std::mutex lock;
    std::condition_variable answered;
    std::optional<T> result;
    bool abandoned = false;
};

void post(std::function<void()> work);

} // namespace MultimediaThreadDetail

template<typename T>
std::optional<T> MultimediaThread::call(std::chrono::milliseconds bound, std::function<T()> work,
                                        std::function<void(T)> unclaimed)
{
    const auto pending = std::make_shared<MultimediaThreadDetail::Pending<T>>();
    MultimediaThreadDetail::post([pending, work = std::move(work), unclaimed = std::move(unclaimed)] {
        T value = work();
        std::unique_lock guard(pending->lock);
        if (pending->abandoned) {
            guard.unlock();
            if (unclaimed) {
                unclaimed(std::move(value));
            }
            return;
        }
        pending->result = std::move(value);
        pending->answered.notify_one();
    });
    std::unique_lock guard(pending->lock);
    if (!pending->answered.wait_for(guard, bound, [&pending] { return pending->result.has_value(); })) {
        pending->abandoned = true;
        return std::nullopt;
    }
    return std::move(pending->result);
}
