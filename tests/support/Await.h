#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace awaitDetail {

template<typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template<> struct Outcome<void>
{
    std::exception_ptr error;
    bool done = false;
};

template<typename T> QCoro::Task<> settle(QCoro::Task<T> task, Outcome<T> &outcome, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}

template<typename T> QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace awaitDetail

// Runs a coroutine to its end inside a nested event loop and rethrows its
// exception here (QCoro::waitFor would wait forever on a throwing task).
template<typename T> T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    awaitDetail::Outcome<T> outcome;
    awaitDetail::settle(std::move(task), outcome, loop);
    if (!outcome.done) {
        loop.exec();
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

// The error a coroutine threw; a test failure when it threw none.
template<typename Error, typename T> Error awaitError(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const Error &error) {
        return error;
    }
    ADD_FAILURE() << "expected the task to throw";
    throw std::logic_error("the task did not throw the expected error");
}

// Starts the task now; its outcome fills in while the event loop runs, so
// several tasks can be driven at once.
template<typename T> std::shared_ptr<awaitDetail::Outcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<awaitDetail::Outcome<T>>();
    awaitDetail::collect(std::move(task), outcome);
    return outcome;
}

// Runs the event loop until the condition holds; false when the time ran out.
inline bool spinUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.hasExpired(timeout.count())) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(2), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The outcome of a started task once it has ended; a test failure when it
// does not end in time (a task that never resumes fails instead of hanging).
template<typename T> awaitDetail::Outcome<T> &finish(const std::shared_ptr<awaitDetail::Outcome<T>> &outcome)
{
    EXPECT_TRUE(spinUntil([&] { return outcome->done; })) << "the task did not end";
    return *outcome;
}
