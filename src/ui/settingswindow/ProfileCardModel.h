#pragma once

#include "service/AuthSession.h"
#include "ui/settingswindow/AvatarService.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>
#include <optional>

// The profile card's state: the signed-in user's avatar, the busy flag of the
// one avatar task the card runs at a time and the error of the last failed
// upload (a string-table key, empty when there is none). Made with the card,
// so a card built afresh starts neither busy nor in error; a task it started
// still reaches the service and the session after the card is gone.
class ProfileCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(AvatarService *avatars READ avatars WRITE setAvatars NOTIFY avatarsChanged)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY userChanged)
    Q_PROPERTY(QUrl avatarAddress READ avatarAddress NOTIFY userChanged)
    Q_PROPERTY(bool hasAvatar READ hasAvatar NOTIFY userChanged)
    Q_PROPERTY(QString primaryButtonKey READ primaryButtonKey NOTIFY userChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorKeyChanged)
    // The picture types this computer can read, named for the hint.
    Q_PROPERTY(QString pictureTypes READ pictureTypes CONSTANT)

public:
    explicit ProfileCardModel(QObject *parent = nullptr);

    AuthSession *session() const { return m_session; }
    void setSession(AuthSession *session);
    AvatarService *avatars() const { return m_avatars; }
    void setAvatars(AvatarService *avatars);

    bool hasUser() const;
    QString displayName() const;
    QUrl avatarAddress() const;
    // Any stored address counts, the empty text included.
    bool hasAvatar() const;
    QString primaryButtonKey() const;
    bool isBusy() const { return m_isBusy; }
    static QString pictureTypes();
    const QString &errorKey() const { return m_errorKey; }

    // The text of a failed pick or upload, whatever the service said.
    static QString failureKey(const std::exception_ptr &failure);

    // Each starts its task and returns at once; nothing happens while a task
    // runs or without a session and an avatar service.
    Q_INVOKABLE void pickAvatar();
    Q_INVOKABLE void removeAvatar();

signals:
    void sessionChanged();
    void avatarsChanged();
    void userChanged();
    void isBusyChanged();
    void errorKeyChanged();

private:
    static QCoro::Task<> upload(QPointer<ProfileCardModel> self, QPointer<AuthSession> session,
                                AvatarService::Picker picker, WorkspacesAPI api, QString accountId);
    void followAccount();
    // The signed-in user's id; empty while nobody is signed in.
    QString accountId() const;
    static QCoro::Task<> remove(QPointer<ProfileCardModel> self, QPointer<AuthSession> session, WorkspacesAPI api);
    const User *user() const;
    bool canStart() const;
    void setBusy(bool isBusy);
    void setErrorKey(const QString &key);

    QPointer<AuthSession> m_session;
    QPointer<AvatarService> m_avatars;
    QMetaObject::Connection m_stateConnection;
    bool m_isBusy = false;
    QString m_errorKey;
    QString m_accountId;
};
