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
#include <source_location>
#include <stdexcept>
#include <string>

namespace awaitDetail {

// Far beyond anything a coroutine of the tests does on loopback, even under
// the sanitizers on a loaded machine: only a bound on a test that would hang.
constexpr std::chrono::milliseconds kDeadline {30'000};

// Thrown out of a test body whose awaited coroutine missed its deadline. Not
// a std::exception, so that no test expecting an error takes it for one.
struct TimedOut
{
};

template<typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
};

template<> struct Outcome<void>
{
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
};

// Fills the outcome while the event loop runs, for tasks driven side by side.
// The outcome is shared with the coroutine, so that one which finishes after
// its test gave up on it writes into live memory.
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

template<typename T> QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    QCoro::Task<> collecting = collect(std::move(task), outcome);
    co_await std::move(collecting);
    outcome->loop.quit();
}

// Runs a coroutine to its end inside a nested event loop and rethrows its
// exception here (QCoro::waitFor would wait forever on a throwing task). One
// that is still running at the deadline fails the test, naming what was
// awaited, and leaves the test body by throwing TimedOut.
template<typename T>
T run(QCoro::Task<T> &&task, const std::string &expression, std::source_location where,
      std::chrono::milliseconds deadline = kDeadline)
{
    auto outcome = std::make_shared<Outcome<T>>();
    settle(std::move(task), outcome);
    if (!outcome->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &outcome->loop, &QEventLoop::quit);
        timer.start(deadline);
        outcome->loop.exec();
        if (!outcome->done) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << "still awaiting " << expression << " after " << deadline.count() << " ms";
            throw TimedOut {};
        }
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

} // namespace awaitDetail

// await(task): the task's result, its exception rethrown, a test failure
// naming the expression when it does not finish in time.
#define await(...) awaitDetail::run((__VA_ARGS__), #__VA_ARGS__, std::source_location::current())
// The same, for a task that may rightly take longer than most.
#define awaitWithin(deadline, ...)                                                                                     \
    awaitDetail::run((__VA_ARGS__), #__VA_ARGS__, std::source_location::current(), deadline)

// The error a coroutine threw; a test failure when it threw none.
template<typename Error, typename T>
Error awaitError(QCoro::Task<T> &&task, std::source_location where = std::source_location::current())
{
    try {
        awaitDetail::run(std::move(task), "the task whose error was expected", where);
    } catch (const Error &error) {
        return error;
    }
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "expected the task to throw";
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
