#pragma once

#include "ui/settingswindow/NotificationPermission.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

// The system notifications card: what the desktop allows, in one fixed
// English sentence, and the one action that can change it. Reads the status
// when it is given the permission and again every time the application
// becomes active, so a change made in the desktop's settings shows on the
// way back. Made with the card, so each build starts unread and not asking.
class SystemNotificationsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(NotificationPermission *permission READ permission WRITE setPermission NOTIFY permissionChanged)
    Q_PROPERTY(QString sentence READ sentence NOTIFY statusChanged)
    // "allow", "openSettings" or empty for no button.
    Q_PROPERTY(QString button READ button NOTIFY statusChanged)
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY isAskingChanged)

public:
    using Answer = NotificationPermission::Answer;
    using Status = NotificationPermission::Status;

    explicit SystemNotificationsModel(QObject *parent = nullptr);

    NotificationPermission *permission() const { return m_permission; }
    void setPermission(NotificationPermission *permission);

    // None: not read yet. Without settings to open, a refusal offers no button.
    static QString sentence(const std::optional<Answer> &answer, bool canOpenSettings);
    static QString button(const std::optional<Answer> &answer, bool canOpenSettings);

    const std::optional<Answer> &answer() const { return m_answer; }
    QString sentence() const { return sentence(m_answer, canOpenSettings()); }
    QString button() const { return button(m_answer, canOpenSettings()); }
    bool isAsking() const { return m_isAsking; }

    // Reads the status again.
    void read();
    // Asks for permission; nothing happens while a request runs.
    Q_INVOKABLE void allow();
    Q_INVOKABLE void openSettings();

signals:
    void permissionChanged();
    void statusChanged();
    void isAskingChanged();

private:
    static QCoro::Task<> reading(QPointer<SystemNotificationsModel> self, NotificationPermission::Asking ask);
    static QCoro::Task<> asking(QPointer<SystemNotificationsModel> self, NotificationPermission::Asking ask);
    bool canOpenSettings() const;
    void setAnswer(const Answer &answer);
    void setAsking(bool isAsking);

    QPointer<NotificationPermission> m_permission;
    std::optional<Answer> m_answer;
    bool m_isAsking = false;
};
