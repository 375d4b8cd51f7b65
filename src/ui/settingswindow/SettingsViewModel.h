#pragma once

#include "call/CallSession.h"
#include "service/AuthSession.h"
#include "service/WorkspacesAPI.h"
#include "settings/SettingsRoute.h"
#include "settings/SettingsTab.h"
#include "ui/settingswindow/AvatarService.h"
#include "ui/settingswindow/IntegrationsPaneModel.h"
#include "ui/settingswindow/NotificationPermission.h"
#include "workspace/PreferencesStore.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The settings window's content: the tabs offered, the selected one (the
// shared route), the language card, and the models the panes' cards read.
// When signing out takes away the selected tab, the selection returns to
// personal; signing in never moves it.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell with the settings window")
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QVariantList languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString languageHelperText READ languageHelperText NOTIFY languageChanged)
    Q_PROPERTY(AuthSession *session READ session CONSTANT)
    Q_PROPERTY(PreferencesStore *preferences READ preferences CONSTANT)
    Q_PROPERTY(CallSession *call READ call CONSTANT)
    Q_PROPERTY(AvatarService *avatars READ avatars CONSTANT)
    Q_PROPERTY(NotificationPermission *notificationPermission READ notificationPermission CONSTANT)

public:
    static inline const QString kFollowingSystemText
        = QStringLiteral("Following your system language. Choosing one here is permanent for this account.");

    struct Parts
    {
        AuthSession &session;
        PreferencesStore &preferences;
        CallSession &call;
        AvatarService &avatars;
        NotificationPermission &notificationPermission;
        WorkspacesAPI api;
        SettingsRoute &route;
        // Hands an address to the user's browser.
        std::function<void(const QUrl &)> openURL;
    };

    explicit SettingsViewModel(Parts parts, QObject *parent = nullptr);

    // Each {value, title}: the tab's raw value and its label.
    QVariantList tabs() const;
    QString tab() const { return SettingsTabs::rawValue(m_route->tab()); }
    // Unknown raw values are ignored.
    void setTab(const QString &rawValue);

    // Each {value, title}: a language code, or "" for following the system.
    static QVariantList languageOptions();
    // The store's language code; "" while the system language is followed.
    QString language() const;
    QString languageHelperText() const;
    // Saves the choice with the account; the store shows it at once and
    // takes it back when the save fails.
    Q_INVOKABLE void chooseLanguage(const QString &code);

    // A fresh integrations pane, owned by the view that shows it.
    Q_INVOKABLE IntegrationsPaneModel *makeIntegrationsPane(QObject *owner) const;

    AuthSession *session() const;
    PreferencesStore *preferences() const;
    CallSession *call() const;
    AvatarService *avatars() const { return m_avatars; }
    NotificationPermission *notificationPermission() const { return m_notificationPermission; }

signals:
    void tabsChanged();
    void tabChanged();
    void languageChanged();

private:
    bool hasSession() const;
    void sessionChanged();

    QPointer<AuthSession> m_session;
    QPointer<PreferencesStore> m_preferences;
    QPointer<CallSession> m_call;
    QPointer<AvatarService> m_avatars;
    QPointer<NotificationPermission> m_notificationPermission;
    WorkspacesAPI m_api;
    QPointer<SettingsRoute> m_route;
    std::function<void(const QUrl &)> m_openURL;
    bool m_hadSession = false;
};
