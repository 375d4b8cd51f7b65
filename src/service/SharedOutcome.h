#pragma once

#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace sharedOutcomeDetail {

template<typename T> struct Storage
{
    std::optional<T> value;
};

template<> struct Storage<void>
{
};

} // namespace sharedOutcomeDetail

// The outcome of one piece of work that any number of coroutines wait for. A
// QCoro task has a single awaiter; this hands the same value, or the same
// error, to every waiter. Waiters resume on the settling caller's stack, in
// the order they began waiting. Always held by shared pointer: each waiter
// keeps it alive until it has resumed.
template<typename T = void> class SharedOutcome : public std::enable_shared_from_this<SharedOutcome<T>>
{
    struct Key
    {
    };

public:
    explicit SharedOutcome(Key) { }
    SharedOutcome(const SharedOutcome &) = delete;
    SharedOutcome &operator=(const SharedOutcome &) = delete;

    static std::shared_ptr<SharedOutcome> create() { return std::make_shared<SharedOutcome>(Key {}); }

    bool isSettled() const { return m_settled; }

    template<typename U = T>
    requires(!std::is_void_v<U>) void resolve(U value)
    {
        Q_ASSERT(!m_settled);
        m_storage.value.emplace(std::move(value));
        settle();
    }

    void resolve() requires std::is_void_v<T>
    {
        Q_ASSERT(!m_settled);
        settle();
    }

    void reject(std::exception_ptr error)
    {
        Q_ASSERT(!m_settled);
        m_error = std::move(error);
        settle();
    }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<SharedOutcome> outcome)
            : m_outcome(std::move(outcome))
        {
        }

        bool await_ready() const noexcept { return m_outcome->m_settled; }
        void await_suspend(std::coroutine_handle<> waiter) { m_outcome->m_waiters.push_back(waiter); }
        T await_resume() const
        {
            if (m_outcome->m_error) {
                std::rethrow_exception(m_outcome->m_error);
            }
            if constexpr (!std::is_void_v<T>) {
                return *m_outcome->m_storage.value;
            }
        }

    private:
        std::shared_ptr<SharedOutcome> m_outcome;
    };

    // co_await outcome->wait(): the value, or the error rethrown.
    Awaiter wait() { return Awaiter(this->shared_from_this()); }

private:
    void settle()
    {
        const auto keepAlive = this->shared_from_this();
        m_settled = true;
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {})) {
            waiter.resume();
        }
    }

    bool m_settled = false;
    sharedOutcomeDetail::Storage<T> m_storage;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};
