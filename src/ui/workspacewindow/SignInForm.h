#pragma once

#include "service/AuthSession.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

// The state and rules of the sign-in screen: the two texts as typed, when
// they may be sent, and the two links into the service's web site. The view
// binds its fields here and never decides whether a sign-in succeeded.
class SignInForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    // The service's web address; the configured one unless set.
    Q_PROPERTY(QUrl webBaseURL READ webBaseURL WRITE setWebBaseURL NOTIFY webBaseURLChanged)
    Q_PROPERTY(QUrl forgotPasswordURL READ forgotPasswordURL NOTIFY webBaseURLChanged)
    Q_PROPERTY(QUrl createAccountURL READ createAccountURL NOTIFY webBaseURLChanged)

public:
    explicit SignInForm(QObject *parent = nullptr);

    AuthSession *session() const { return m_session; }
    void setSession(AuthSession *session);
    const QString &email() const { return m_email; }
    void setEmail(const QString &email);
    const QString &password() const { return m_password; }
    void setPassword(const QString &password);
    const QUrl &webBaseURL() const { return m_webBaseURL; }
    void setWebBaseURL(const QUrl &url);

    // An e-mail that is more than spaces and tabs, any password that is not
    // empty (spaces count), and no sign-in under way.
    static bool canSubmit(const QString &email, const QString &password, bool isSigningIn);
    bool canSubmit() const;
    // The base address with one path component appended behind its own path.
    static QUrl webLink(const QUrl &base, const QString &component);
    // Only https, or http to this computer, is handed to the browser.
    static bool isOpenable(const QUrl &url);
    QUrl forgotPasswordURL() const { return webLink(m_webBaseURL, QStringLiteral("forgot")); }
    QUrl createAccountURL() const { return webLink(m_webBaseURL, QStringLiteral("register")); }

    // Sends the e-mail and password exactly as typed, when they may be sent.
    Q_INVOKABLE void submit();
    // Opens the link in the user's browser when it may be opened.
    Q_INVOKABLE void open(const QUrl &url) const;

signals:
    void sessionChanged();
    void emailChanged();
    void passwordChanged();
    void canSubmitChanged();
    void webBaseURLChanged();

private:
    void updateCanSubmit();

    QPointer<AuthSession> m_session;
    QString m_email;
    QString m_password;
    QUrl m_webBaseURL;
    bool m_canSubmit = false;
};
