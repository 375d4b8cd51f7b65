/*
 * Holds back a relaunch asked for during a call and later runs it, emptying pending first so that
 * resume may store another.
 */
#include "shell/RelaunchGuard.h"

#include <utility>

RelaunchGuard::RelaunchGuard(QObject *parent)
    : QObject(parent)
{
}

bool RelaunchGuard::shouldPostponeRelaunch(Action resume)
{
    if (isCallInProgress && isCallInProgress()) {
        pending = std::move(resume);
        return true;
    }
    return false;
}

void RelaunchGuard::releasePending()
{
    if (Action resume = std::exchange(pending, nullptr)) {
        resume();
    }
}
