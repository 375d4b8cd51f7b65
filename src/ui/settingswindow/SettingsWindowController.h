#pragma once

#include "settings/SettingsRoute.h"
#include "ui/settingswindow/SettingsViewModel.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class Localization;
class QQuickView;

// The settings window: made the first time it is asked for (the first screen
// does not show it, and its views take a while to load), then only shown and
// hidden. Its title is looked up once, in the language in force at launch.
class SettingsWindowController
{
public:
    static constexpr QSize kSize {820, 540};
    static constexpr QSize kMinimumSize {720, 520};

    struct Models
    {
        AuthSession &session;
        PreferencesStore &preferences;
        CallSession &call;
        AvatarService &avatars;
        NotificationPermission &notificationPermission;
        WorkspacesAPI api;
        std::function<void(const QUrl &)> openURL;
    };

    SettingsWindowController(const Localization &localization, Models models);
    ~SettingsWindowController();

    // Made on the first call.
    QQuickView *window();
    SettingsRoute &route() { return m_route; }
    SettingsViewModel &view() { return m_view; }

    // Shows the window in front with the keyboard, on the tab last chosen.
    void bringForward();

    // Told of the window once, when it is made.
    std::function<void(QQuickView &)> onWindowMade;

private:
    const QString m_title;
    SettingsRoute m_route;
    SettingsViewModel m_view;
    std::unique_ptr<QQuickView> m_window;
};
