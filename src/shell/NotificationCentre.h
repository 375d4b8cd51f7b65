#pragma once

#include "platform/clock/Alarm.h"
#include "platform/clock/Clock.h"
#include "service/ChatMessage.h"
#include "workspace/PresenceEvents.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Localization;

// The application's notifications: an exported call summary, unread chat
// in the running call, an update waiting for a restart and call keys another
// program holds, posted to the desktop's notification server
// (org.freedesktop.Notifications) and turned back into the matching place in
// the application when clicked. Its lines go to the Qt log only, under
// "plendix.notifications", never to the log file.
class NotificationCentre : public QObject
{
    Q_OBJECT

public:
    // The desktop has no permission model: a server that answers counts as
    // permission given, no server as permission refused.
    enum class AuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2 };

    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    // Posted notifications remembered for replacing and for clicks; the
    // oldest are forgotten past it.
    static constexpr qsizetype kRememberedLimit = 200;
    // A room's chat shows as one notification that each message replaces,
    // shown anew at most this often: anyone in the call can send hundreds
    // of messages a second. The newest message waits out the rest.
    static constexpr std::chrono::milliseconds kChatSpacing {5000};

    // clock times the chat's spacing; steady time and a real timer when none.
    NotificationCentre(QDBusConnection bus, Localization &localization, QObject *parent = nullptr,
                       std::optional<Clock> clock = std::nullopt);

    // Replaces an earlier notification of the same export.
    QCoro::Task<> summaryExported(PresenceEvents::SummaryExported event, QString workspaceId);
    // Titled with the room's name ("Plendix" without one), from the sender;
    // replaces the room's chat notification.
    QCoro::Task<> chatMessage(ChatMessage message, QString from, QString roomId, std::optional<QString> roomName);
    // A new version is staged; clicking the notification restarts into it.
    QCoro::Task<> updateReady(QString version);
    // The call keys that another program holds (another Plendix, say), by
    // their key texts; they work here once it lets them go.
    QCoro::Task<> callKeysHeldElsewhere(QStringList keyTexts);

    QCoro::Task<AuthorizationStatus> authorizationStatus();
    // How the desktop's notification server names itself ("name version"),
    // none while no server answers.
    QCoro::Task<std::optional<QString>> serverName();
    QCoro::Task<AuthorizationStatus> requestAuthorization();
    // Asks only when the user has never answered.
    QCoro::Task<> requestAuthorizationOnce();

    // The summary title's service name: each word's first letter upper case,
    // the rest lower case.
    static QString capitalised(const QString &service);

    std::function<void(const QString &workspaceId)> onOpenTranscripts;
    std::function<void()> onOpenChat;
    std::function<void()> onRestartToUpdate;
    // How an address is opened in the browser; only https addresses (http
    // to loopback) ever reach it.
    std::function<void(const QUrl &)> openURL;

private slots:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);

private:
    struct Content
    {
        QString identifier;
        // Both plain text; escaped here when the server reads markup.
        QString title;
        QString body;
        QVariantMap payload;
    };

    // The chat of the room the user is in; a message of another room starts
    // afresh.
    struct ChatNotice
    {
        Content content;
        QString messageId;
    };
    struct RoomChat
    {
        QString roomId;
        std::optional<std::chrono::milliseconds> lastShownAt;
        std::optional<ChatNotice> waiting;
    };

    static QCoro::Task<std::optional<uint>> post(QPointer<NotificationCentre> self, Content content);
    static QCoro::Task<> postChat(QPointer<NotificationCentre> self, ChatNotice notice);
    void showWaitingChat();
    static QCoro::Task<bool> readsMarkup(QPointer<NotificationCentre> self);
    void remember(const QString &identifier, uint id, const QVariantMap &payload);
    void forget(uint id);
    void route(const QVariantMap &payload);

    QDBusConnection m_bus;
    Localization &m_localization;
    // By the notification's own identifier, the server's id it was last
    // shown under; by that id, what a click on it opens.
    QHash<QString, uint> m_serverIds;
    QHash<uint, QVariantMap> m_payloads;
    QHash<uint, QString> m_identifiers;
    QList<uint> m_postingOrder;
    Clock m_clock;
    Alarm m_chatAlarm;
    RoomChat m_roomChat;
};
