#include "ui/settingswindow/SettingsWindowController.h"

#include "foundation/Localization.h"
#include "ui/kit/HostedView.h"

#include <QQuickView>

SettingsWindowController::SettingsWindowController(const Localization &localization, Models models)
    : m_title(localization.text(QStringLiteral("macApp.settingsWindow")))
    , m_view({models.session, models.preferences, models.call, models.avatars, models.notificationPermission,
              std::move(models.api), m_route, std::move(models.openURL)})
{
}

SettingsWindowController::~SettingsWindowController() = default;

QQuickView *SettingsWindowController::window()
{
    if (!m_window) {
        m_window = makeHostedView(m_title, QUrl(QStringLiteral("qrc:/qt/qml/Plendix/SettingsWindow/SettingsView.qml")),
                                  {{QStringLiteral("settings"), QVariant::fromValue(&m_view)}}, kSize);
        m_window->setMinimumSize(kMinimumSize);
        if (onWindowMade) {
            onWindowMade(*m_window);
        }
    }
    return m_window.get();
}

void SettingsWindowController::bringForward()
{
    QQuickView *shown = window();
    shown->show();
    shown->raise();
    shown->requestActivate();
}
