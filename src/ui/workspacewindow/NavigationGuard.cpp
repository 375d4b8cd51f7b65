/*
 * Runs an action at once or holds a single one until it is confirmed or cancelled.
 */
#include "ui/workspacewindow/NavigationGuard.h"

#include <utility>

NavigationGuard::NavigationGuard(QObject *parent)
    : QObject(parent)
{
}

void NavigationGuard::request(bool isInCall, Action action)
{
    if (isInCall) {
        setPending(std::move(action));
    } else if (action) {
        action();
    }
}

void NavigationGuard::cancel()
{
    setPending({});
}

void NavigationGuard::confirm()
{
    // Emptied before the action runs, so an action that makes a new request does not have it wiped
    // afterwards.
    Action held = std::exchange(m_pending, Action {});
    if (held) {
        emit hasPendingChanged();
        held();
    }
}

void NavigationGuard::setPending(Action action)
{
    const bool had = hasPending();
    m_pending = std::move(action);
    // Replacing one held action with another signals nothing.
    if (had != hasPending()) {
        emit hasPendingChanged();
    }
}
