/*
 * Tracks whether the system lets the application raise notifications, and offers the wording and
 * button name that go with each status. The status is read when a permission object is set and
 * each time the application becomes active. read and allow start coroutines that await the
 * system's answer and store it through setStatus, which signals real changes only.
 */
#include "ui/settings/SystemNotificationsModel.h"

#include <QGuiApplication>

SystemNotificationsModel::SystemNotificationsModel(QObject *parent)
    : QObject(parent)
{
    // The user may have changed the switch in the system's settings while away, so returning to
    // the application reads it again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            read();
        }
    });
}

void SystemNotificationsModel::setPermission(NotificationPermission *permission)
{
    if (m_permission == permission) {
        return;
    }
    m_permission = permission;
    // Signalled before the new read, so listeners may still see the earlier status until an answer
    // arrives.
    emit permissionChanged();
    read();
}

QString SystemNotificationsModel::sentence(const std::optional<Status> &status)
{
    if (!status) {
        return QStringLiteral("Checking with the system.");
    }
    switch (*status) {
    case Status::notDetermined:
        return QStringLiteral("Plendix has not been given permission yet, so a message sent in a call raises nothing.");
    case Status::denied:
        return QStringLiteral("Notifications are off for Plendix, so a message sent in a call raises nothing. The "
                              "switch is in System Settings.");
    case Status::authorized:
    case Status::provisional:
    case Status::ephemeral:
        return QStringLiteral(
            "A message sent in a call you are in raises a notification, unless the chat is already open.");
    }
    // Reached only by a value outside the enumerators above.
    return QStringLiteral("Checking with the system.");
}

QString SystemNotificationsModel::button(const std::optional<Status> &status)
{
    // An empty optional equals no status, so an unread status falls through to the empty name, as
    // the permitted ones do.
    if (status == Status::notDetermined) {
        return QStringLiteral("allow");
    }
    if (status == Status::denied) {
        return QStringLiteral("openSettings");
    }
    return {};
}

void SystemNotificationsModel::read()
{
    // readStatus hands back a callable that may be empty; an empty one means there is nothing to
    // ask and the status stays as it was.
    if (m_permission && m_permission->readStatus()) {
        reading(QPointer(this), m_permission->readStatus());
    }
}

void SystemNotificationsModel::allow()
{
    // A second press while a request is open is ignored.
    if (m_isAsking || !m_permission || !m_permission->requestAuthorization()) {
        return;
    }
    // Set before the coroutine starts: it runs at once, and an answer that needs no waiting would
    // clear the flag before this call returned.
    setAsking(true);
    asking(QPointer(this), m_permission->requestAuthorization());
}

void SystemNotificationsModel::openSettings()
{
    if (m_permission) {
        m_permission->openSystemSettings();
    }
}

QCoro::Task<> SystemNotificationsModel::reading(QPointer<SystemNotificationsModel> self,
                                                NotificationPermission::Asking ask)
{
    // The pointer and the callable are by-value parameters, so they live in the coroutine's frame.
    // The model may be deleted during the wait, hence the check after it.
    const Status status = co_await ask();
    if (self) {
        self->setStatus(status);
    }
}

QCoro::Task<> SystemNotificationsModel::asking(QPointer<SystemNotificationsModel> self,
                                               NotificationPermission::Asking ask)
{
    const Status status = co_await ask();
    if (self) {
        // Status first, so whoever reacts to the end of asking already sees the new answer.
        self->setStatus(status);
        self->setAsking(false);
    }
}

void SystemNotificationsModel::setStatus(Status status)
{
    if (m_status != status) {
        m_status = status;
        emit statusChanged();
    }
}

void SystemNotificationsModel::setAsking(bool isAsking)
{
    if (m_isAsking != isAsking) {
        m_isAsking = isAsking;
        emit isAskingChanged();
    }
}
