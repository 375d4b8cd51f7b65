#include "shell/DesktopNotificationPermission.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcNotificationPermission, "plendix.notifications")

namespace {

using Status = NotificationPermission::Status;

Status permissionStatus(NotificationCentre::AuthorizationStatus status)
{
    switch (status) {
    case NotificationCentre::AuthorizationStatus::notDetermined: return Status::notDetermined;
    case NotificationCentre::AuthorizationStatus::denied: return Status::denied;
    case NotificationCentre::AuthorizationStatus::authorized: return Status::authorized;
    }
    return Status::notDetermined;
}

QCoro::Task<Status> readPermission(QPointer<NotificationCentre> centre, bool asking)
{
    if (!centre) {
        co_return Status::denied;
    }
    const NotificationCentre::AuthorizationStatus status
        = asking ? co_await centre->requestAuthorization() : co_await centre->authorizationStatus();
    co_return permissionStatus(status);
}

} // namespace

std::unique_ptr<NotificationPermission> makeDesktopNotificationPermission(NotificationCentre &centre)
{
    const QPointer<NotificationCentre> weakCentre(&centre);
    return std::make_unique<NotificationPermission>(
        [weakCentre] { return readPermission(weakCentre, false); },
        [weakCentre] { return readPermission(weakCentre, true); },
        [] { qCInfo(lcNotificationPermission, "this desktop has no notification settings to open"); });
}
