/*
 * Joins the settings window's parts: it builds the tab and language lists, passes choices on to
 * the shared route and the preference store, and relays their signals. Neither the selected tab
 * nor the language is stored here; both are read from their owners each time. The one state of its
 * own is whether there was a session, which lets it tell signing in or out from other session
 * changes.
 */
#include "ui/settingswindow/SettingsViewModel.h"

#include "call/CallSession.h"
#include "foundation/AppLanguage.h"
#include "service/AuthSession.h"
#include "settings/IntegrationsAPI.h"
#include "ui/kit/ViewLocalization.h"
#include "ui/settingswindow/IntegrationsPaneModel.h"
#include "workspace/PreferencesStore.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace {

QVariantMap option(const QString &value, const QString &title)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("title"), title}};
}

} // namespace

// m_hadSession is set by hasSession(), which reads m_session, so m_session must stay declared
// before it in the class.
SettingsViewModel::SettingsViewModel(Parts parts, QObject *parent)
    : QObject(parent)
    , m_session(&parts.session)
    , m_preferences(&parts.preferences)
    , m_call(&parts.call)
    , m_avatars(&parts.avatars)
    , m_notificationPermission(&parts.notificationPermission)
    , m_api(std::move(parts.api))
    , m_route(&parts.route)
    , m_openURL(std::move(parts.openURL))
    , m_hadSession(hasSession())
{
    connect(m_route, &SettingsRoute::tabChanged, this, &SettingsViewModel::tabChanged);
    connect(m_session, &AuthSession::stateChanged, this, &SettingsViewModel::sessionChanged);
    connect(m_preferences, &PreferencesStore::preferencesChanged, this, &SettingsViewModel::languageChanged);
    // Tab labels are looked up each time tabs() runs, so a change of localization only has to
    // announce the list again.
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, &SettingsViewModel::tabsChanged);
}

QVariantList SettingsViewModel::tabs() const
{
    QVariantList items;
    for (SettingsTab tab : SettingsTabs::available(hasSession())) {
        items.append(
            option(SettingsTabs::rawValue(tab), ViewLocalization::shared()->lookUp(SettingsTabs::labelKey(tab))));
    }
    return items;
}

void SettingsViewModel::setTab(const QString &rawValue)
{
    if (const std::optional<SettingsTab> tab = SettingsTabs::fromRawValue(rawValue)) {
        m_route->setTab(*tab);
    }
}

QVariantList SettingsViewModel::languageOptions()
{
    // Each language in its own name, so anyone finds theirs.
    return {
        option(QString(), QStringLiteral("Match my system")),
        option(QStringLiteral("en"), QStringLiteral("English")),
        option(QStringLiteral("de"), QStringLiteral("Deutsch")),
        option(QStringLiteral("ru"), QStringLiteral("Русский")),
        option(QStringLiteral("es"), QStringLiteral("Español")),
        option(QStringLiteral("it"), QStringLiteral("Italiano")),
        option(QStringLiteral("fr"), QStringLiteral("Français")),
    };
}

QString SettingsViewModel::language() const
{
    const std::optional<AppLanguage> &language = m_preferences->preferences().language;
    return language ? AppLanguages::rawValue(*language) : QString();
}

QString SettingsViewModel::languageHelperText() const
{
    return m_preferences->preferences().language ? QString() : kFollowingSystemText;
}

void SettingsViewModel::chooseLanguage(const QString &code)
{
    const std::optional<AppLanguage> language = AppLanguages::fromRawValue(code);
    // A missing language passes only for the empty code, which clears the stored choice. A code
    // that matches no language is dropped before it could clear anything.
    if (!language && !code.isEmpty()) {
        return;
    }
    // The store applies it at once and undoes it when the save fails; the
    // interface itself switches at the next sign-in.
    m_preferences->update([language](Preferences &preferences) { preferences.language = language; });
}

IntegrationsPaneModel *SettingsViewModel::makeIntegrationsPane(QObject *owner) const
{
    // Lives and goes with its view: a load still running then finds it gone.
    auto *pane = new IntegrationsPaneModel(IntegrationsAPI(m_api), m_openURL, owner);
    // QML may claim an object that an invokable returns and collect it; explicit C++ ownership
    // leaves its deletion to the owner.
    QQmlEngine::setObjectOwnership(pane, QQmlEngine::CppOwnership);
    return pane;
}

AuthSession *SettingsViewModel::session() const
{
    return m_session;
}

PreferencesStore *SettingsViewModel::preferences() const
{
    return m_preferences;
}

CallSession *SettingsViewModel::call() const
{
    return m_call;
}

bool SettingsViewModel::hasSession() const
{
    return m_session && m_session->isSignedIn();
}

void SettingsViewModel::sessionChanged()
{
    // The session reports other state changes as well; only a flip between signed in and signed
    // out goes further.
    const bool nowHasSession = hasSession();
    if (nowHasSession == m_hadSession) {
        return;
    }
    // Updated before any signal goes out, so a handler that leads back here finds nothing left to
    // do.
    m_hadSession = nowHasSession;
    emit tabsChanged();
    // The route is moved only if the new list lacks its tab. The move reaches the view through the
    // route's own tabChanged, after the new list has been announced.
    if (!SettingsTabs::available(nowHasSession).contains(m_route->tab())) {
        m_route->setTab(SettingsTab::personal);
    }
}
