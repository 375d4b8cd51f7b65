#pragma once

#include "service/WorkspacesAPI.h"

#include <QPointer>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

class AuthSession;

// What the profile card needs beyond the session: the endpoints that store
// and remove the avatar, the API's address (relative avatar addresses are
// read on it) and the picker that lets the user choose a picture. Made once
// by the application and handed to every profile card.
class AvatarService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the avatar service.")

public:
    // The avatar payload of the chosen picture; none when the user cancelled.
    // It throws AvatarPicker::Failure for a choice the card explains; any
    // other exception reads as a failed upload.
    using Picker = std::function<QCoro::Task<std::optional<QString>>()>;

    AvatarService(WorkspacesAPI api, QUrl apiBaseURL, Picker picker, QObject *parent = nullptr);

    const WorkspacesAPI &api() const { return m_api; }
    const QUrl &apiBaseURL() const { return m_apiBaseURL; }
    const Picker &picker() const { return m_picker; }

    // Stores a bubble photo's payload as the account's avatar and gives its
    // new key (none when the service names none); throws when the service
    // refused it. The account is read again so that every view shows it.
    QCoro::Task<std::optional<QString>> storePhoto(QString dataURL, QPointer<AuthSession> session) const;

private:
    static QCoro::Task<std::optional<QString>> storing(WorkspacesAPI api, QString dataURL,
                                                       QPointer<AuthSession> session);

    const WorkspacesAPI m_api;
    const QUrl m_apiBaseURL;
    const Picker m_picker;
};
