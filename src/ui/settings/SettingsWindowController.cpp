/*
 * Creates the settings window once, around a view object built from the given models, and brings
 * it to the front on request.
 */
#include "ui/settings/SettingsWindowController.h"

#include "foundation/Localization.h"
#include "ui/kit/HostedView.h"

#include <QQuickView>

SettingsWindowController::SettingsWindowController(const Localization &localization, Models models)
    : m_view({models.session, models.preferences, models.call, models.avatars, models.notificationPermission,
              std::move(models.api), m_route, std::move(models.openURL)})
{
    // QML receives the address of m_view, so that member has to outlive the window.
    m_window = makeHostedView(localization.text(QStringLiteral("macApp.settingsWindow")),
                              QUrl(QStringLiteral("qrc:/qt/qml/Plendix/Settings/SettingsView.qml")),
                              {{QStringLiteral("settings"), QVariant::fromValue(&m_view)}}, kSize);
    m_window->setMinimumSize(kMinimumSize);
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::bringForward()
{
    // Works for a hidden window and for one already open behind others; requestActivate then asks
    // for the keyboard focus.
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}
