#pragma once

#include <QObject>

#include <functional>

// Holds back an action that would take the user away from a running call
// until the user confirms. Whether a call runs is asked when the action is
// asked for, not again at confirmation; confirming only runs the action and
// leaves the call alone.
class NavigationGuard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY hasPendingChanged)

public:
    using Action = std::function<void()>;

    explicit NavigationGuard(QObject *parent = nullptr);

    bool hasPending() const { return bool(m_pending); }

    // Runs the action at once outside a call; during one holds it in place
    // of any action held before.
    void request(bool isInCall, Action action);
    void cancel();
    void confirm();

signals:
    void hasPendingChanged();

private:
    void setPending(Action action);

    Action m_pending;
};
