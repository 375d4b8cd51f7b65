#pragma once

#include <QObject>

#include <functional>

// Keeps an update's relaunch from cutting a call: while a call runs the
// relaunch waits, and the call's end releases it. Main thread only.
class RelaunchGuard : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void()>;

    explicit RelaunchGuard(QObject *parent = nullptr);

    // Whether a call is connecting, connected or reconnecting; none counts
    // as no call.
    std::function<bool()> isCallInProgress;
    // The held relaunch; a later one replaces it.
    Action pending;

    // True when the relaunch must wait: resume is then kept in pending.
    bool shouldPostponeRelaunch(Action resume);
    // Takes the held relaunch, if any, and runs it: exactly once.
    void releasePending();
};
