#include "support/Await.h"

#include <QTimer>

#include <QCoroTimer>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <coroutine>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Holds a coroutine until the test opens it. QCoro awaits a copy of what it
// is given, so the coroutine waits on a pointer to the gate.
struct Gate
{
    struct Wait
    {
        Gate *gate;

        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> handle) { gate->waiting = handle; }
        void await_resume() const { }
    };

    std::coroutine_handle<> waiting;

    void open()
    {
        if (waiting) {
            std::exchange(waiting, {}).resume();
        }
    }
};

QCoro::Task<int> afterGate(Gate &gate)
{
    Gate::Wait wait {&gate};
    co_await wait;
    co_return 7;
}

// A coroutine that never ends fails its test by name instead of hanging the
// binary, and may still finish later without touching the gone test's stack.
TEST(Await, ACoroutinePastItsDeadlineFailsTheTestNamingIt)
{
    Gate gate;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        EXPECT_THROW(awaitDetail::run(afterGate(gate), "afterGate(gate)", std::source_location::current(), 20ms),
                     awaitDetail::TimedOut);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    EXPECT_THAT(failures.GetTestPartResult(0).message(), ::testing::HasSubstr("still awaiting afterGate(gate)"));

    gate.open();
}

TEST(Await, ReturnsTheValueAndRethrowsTheError)
{
    Gate gate;
    QTimer::singleShot(0, [&gate] { gate.open(); });
    EXPECT_EQ(await(afterGate(gate)), 7);

    const auto throwing = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("refused");
    };
    EXPECT_THROW(await(throwing()), std::runtime_error);
}

} // namespace
