#include "shell/DesktopNotificationPermission.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcNotificationPermission, "plendix.notifications")

namespace {

using Answer = NotificationPermission::Answer;
using Status = NotificationPermission::Status;

// A freedesktop desktop asks nobody: notifications are shown while a
// notification server answers on the session bus, and there is no switch of
// the desktop's own for one application to send the user to.
QCoro::Task<Answer> readPermission(QPointer<NotificationCentre> centre, bool asking)
{
    if (!centre) {
        co_return Answer {Status::denied, {}};
    }
    if (asking) {
        co_await centre->requestAuthorization();
        if (!centre) {
            co_return Answer {Status::denied, {}};
        }
    }
    const std::optional<QString> server = co_await centre->serverName();
    if (!server) {
        qCInfo(lcNotificationPermission, "no notification server answers on the session bus");
        co_return Answer {Status::denied, {}};
    }
    co_return Answer {Status::authorized, *server};
}

} // namespace

std::unique_ptr<NotificationPermission> makeDesktopNotificationPermission(NotificationCentre &centre)
{
    const QPointer<NotificationCentre> weakCentre(&centre);
    return std::make_unique<NotificationPermission>([weakCentre] { return readPermission(weakCentre, false); },
                                                    [weakCentre] { return readPermission(weakCentre, true); },
                                                    std::function<void()> {});
}
