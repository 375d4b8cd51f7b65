#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

// The application's permission to raise desktop notifications, as the
// notification cards read and ask for it. The application makes one over its
// notification centre; neither operation fails toward the cards.
class NotificationPermission : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the notification permission.")

public:
    enum class Status { notDetermined, denied, authorized, provisional, ephemeral };

    // What the desktop answered: the status, and who shows the
    // notifications as it names itself (empty when it does not say).
    struct Answer
    {
        Status status = Status::notDetermined;
        QString server;

        bool operator==(const Answer &) const = default;
    };

    using Asking = std::function<QCoro::Task<Answer>()>;

    // readStatus reads what the desktop allows now; requestAuthorization asks
    // the user where that is still open and then reads the status again;
    // openSystemSettings shows the desktop's own notification settings, and
    // is none on a desktop that has no such place.
    NotificationPermission(Asking readStatus, Asking requestAuthorization, std::function<void()> openSystemSettings,
                           QObject *parent = nullptr);

    const Asking &readStatus() const { return m_readStatus; }
    const Asking &requestAuthorization() const { return m_requestAuthorization; }
    bool canOpenSystemSettings() const { return bool(m_openSystemSettings); }
    void openSystemSettings() const;

private:
    const Asking m_readStatus;
    const Asking m_requestAuthorization;
    const std::function<void()> m_openSystemSettings;
};
