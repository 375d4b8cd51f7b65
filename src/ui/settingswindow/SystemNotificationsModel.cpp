#include "ui/settingswindow/SystemNotificationsModel.h"

#include <QGuiApplication>

SystemNotificationsModel::SystemNotificationsModel(QObject *parent)
    : QObject(parent)
{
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
    emit permissionChanged();
    emit statusChanged();
    read();
}

QString SystemNotificationsModel::sentence(const std::optional<Answer> &answer, bool canOpenSettings)
{
    if (!answer) {
        return QStringLiteral("Checking with the system.");
    }
    switch (answer->status) {
    case Status::notDetermined:
        return QStringLiteral("Plendix has not been given permission yet, so a message sent in a call raises nothing.");
    case Status::denied:
        // A desktop without a switch to send the user to has nothing that
        // turned them off: nothing there shows notifications at all.
        return canOpenSettings
            ? QStringLiteral("Notifications are off for Plendix, so a message sent in a call raises nothing. The "
                             "switch is in System Settings.")
            : QStringLiteral("No notification service is running on this desktop, so a message sent in a call "
                             "raises nothing.");
    case Status::authorized:
    case Status::provisional:
    case Status::ephemeral: {
        const QString raises = QStringLiteral(
            "A message sent in a call you are in raises a notification, unless the chat is already open.");
        return answer->server.isEmpty() ? raises : raises + QStringLiteral(" Shown by %1.").arg(answer->server);
    }
    }
    return QStringLiteral("Checking with the system.");
}

QString SystemNotificationsModel::button(const std::optional<Answer> &answer, bool canOpenSettings)
{
    if (!answer) {
        return {};
    }
    if (answer->status == Status::notDetermined) {
        return QStringLiteral("allow");
    }
    if (answer->status == Status::denied && canOpenSettings) {
        return QStringLiteral("openSettings");
    }
    return {};
}

bool SystemNotificationsModel::canOpenSettings() const
{
    return m_permission && m_permission->canOpenSystemSettings();
}

void SystemNotificationsModel::read()
{
    if (m_permission && m_permission->readStatus()) {
        reading(QPointer(this), m_permission->readStatus());
    }
}

void SystemNotificationsModel::allow()
{
    if (m_isAsking || !m_permission || !m_permission->requestAuthorization()) {
        return;
    }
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
    const Answer answer = co_await ask();
    if (self) {
        self->setAnswer(answer);
    }
}

QCoro::Task<> SystemNotificationsModel::asking(QPointer<SystemNotificationsModel> self,
                                               NotificationPermission::Asking ask)
{
    const Answer answer = co_await ask();
    if (self) {
        self->setAnswer(answer);
        self->setAsking(false);
    }
}

void SystemNotificationsModel::setAnswer(const Answer &answer)
{
    if (m_answer != answer) {
        m_answer = answer;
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
