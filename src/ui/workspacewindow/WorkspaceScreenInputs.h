#pragma once

#include "platform/clock/Sleeper.h"
#include "service/Room.h"
#include "service/WorkspacesAPI.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class AuthSession;
class CallSession;
class Localization;
class PresenceController;
class WorkspaceStore;

// What the workspace screen reads and where its requests go, built once by
// the shell and handed to every screen it shows. The screen owns none of it.
class WorkspaceScreenInputs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell builds the workspace screen's inputs.")

public:
    struct Models
    {
        AuthSession *session = nullptr;
        WorkspaceStore *workspaces = nullptr;
        PresenceController *presence = nullptr;
        CallSession *call = nullptr;
        Localization *localization = nullptr;
    };

    WorkspaceScreenInputs(Models models, WorkspacesAPI api, QUrl apiBaseURL, QUrl webBaseURL,
                          QObject *parent = nullptr);

    AuthSession *session() const { return m_models.session; }
    WorkspaceStore *workspaces() const { return m_models.workspaces; }
    PresenceController *presence() const { return m_models.presence; }
    CallSession *call() const { return m_models.call; }
    Localization *localization() const { return m_models.localization; }
    const WorkspacesAPI &api() const { return m_api; }
    const QUrl &apiBaseURL() const { return m_apiBaseURL; }
    const QUrl &webBaseURL() const { return m_webBaseURL; }

    // Asks the shell to step into a room: join it, or knock when it is locked.
    std::function<void(const Room &)> onOpenRoom;
    // Asks the shell to stop knocking, then to open the given room when there is one.
    std::function<void(const std::optional<Room> &then)> onStopWaiting;
    std::function<void()> onOpenSettings;
    // Opens a web address in the user's browser.
    std::function<void(const QUrl &)> openExternally;
    // Writes plain text to the clipboard, and reads it back.
    std::function<void(const QString &)> copyText;
    std::function<QString()> pastedText;
    // Shows a saved file in the desktop's file manager; the shell installs it.
    std::function<void(const QString &)> revealFile;
    // Where the user's downloads go; empty when there is no such folder.
    std::function<QString()> downloadsFolder;
    // How long-running view feedback waits, and what time it is now.
    Sleeper sleep;
    std::function<QDateTime()> now;

private:
    Models m_models;
    WorkspacesAPI m_api;
    QUrl m_apiBaseURL;
    QUrl m_webBaseURL;
};
