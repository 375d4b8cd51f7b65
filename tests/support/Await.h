#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <exception>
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
