#include "shell/BoundedWait.h"

#include <QObject>
#include <QPointer>

#include <QCoroSignal>

#include <memory>

namespace {

// Tells a waiter that the work it waits for has ended.
class WorkEnd : public QObject
{
    Q_OBJECT

signals:
    void ended();
};

QCoro::Task<> runToEnd(QCoro::Task<> work, QPointer<WorkEnd> end)
{
    co_await std::move(work);
    if (end) {
        emit end->ended();
    }
}

} // namespace

QCoro::Task<bool> finishesWithin(QCoro::Task<> work, std::chrono::milliseconds limit)
{
    auto end = std::make_unique<WorkEnd>();
    // Listening before the work starts: work that ends at once is not missed.
    auto waiting = qCoro(end.get(), &WorkEnd::ended, limit);
    runToEnd(std::move(work), end.get());
    const auto outcome = co_await std::move(waiting);
    co_return outcome.has_value();
}

#include "BoundedWait.moc"
