/*
 * Posts desktop notifications over D-Bus and turns clicks on them back into calls on the
 * application's callbacks. Callers' events become a Content, which post sends once it knows
 * whether the server reads markup; the id in the server's reply is then stored with the payload.
 * The server's signals use the same tables: a click looks its payload up for route, and a close
 * removes it. Chat messages first pass a per-room spacing step, which may hold the newest one
 * until an alarm fires. The posting coroutines can outlive the object, so they carry a QPointer
 * and test it after each wait.
 */
#include "shell/NotificationCentre.h"

#include "foundation/Localization.h"
#include "ui/workspacewindow/SignInForm.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QStringList>

#include <QCoroDBusPendingCall>

#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcNotifications, "plendix.notifications")

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The protocol's key for a click on the notification itself rather than on a button.
const QString kDefaultAction = QStringLiteral("default");
// Keys and values of the payload map. It stays in this process and is never sent to the server;
// route reads it back after a click.
const QString kActionKey = QStringLiteral("action");
const QString kOpenChat = QStringLiteral("openChat");
const QString kOpenTranscripts = QStringLiteral("openTranscripts");
const QString kRestartToUpdate = QStringLiteral("restartToUpdate");
const QString kWorkspaceIdKey = QStringLiteral("workspaceId");
const QString kURLKey = QStringLiteral("url");
// The sound theme's name for an arriving message.
const QString kSoundName = QStringLiteral("message-new-instant");

QDBusMessage methodCall(const QString &method)
{
    return QDBusMessage::createMethodCall(NotificationCentre::kService, NotificationCentre::kPath, kInterface, method);
}

int rawValue(NotificationCentre::AuthorizationStatus status)
{
    return static_cast<int>(status);
}

} // namespace

// A given clock supplies both the time that is read and the alarm's sleep, so the chat spacing is
// measured and waited out on the same clock.
NotificationCentre::NotificationCentre(QDBusConnection bus, Localization &localization, QObject *parent,
                                       std::optional<Clock> clock)
    : QObject(parent)
    , openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_bus(std::move(bus))
    , m_localization(localization)
    , m_clock(clock.value_or(Clock::steady()))
    , m_chatAlarm(clock ? std::optional(clock->sleep) : std::nullopt)
{
    // These string-based connections are resolved at run time: the slot names and parameter types
    // must match the D-Bus signals, and renaming a slot would not fail to compile.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

// Lower-cases everything first, then raises a letter only at the start or directly after white
// space: "google DOCS" becomes "Google Docs", and "3d notes" becomes "3d Notes", because the digit
// already used up the start of its word.
QString NotificationCentre::capitalised(const QString &service)
{
    QString text = service.toLower();
    bool startsWord = true;
    for (QChar &character : text) {
        if (startsWord && character.isLetter()) {
            character = character.toUpper();
        }
        startsWord = character.isSpace();
    }
    return text;
}

QCoro::Task<> NotificationCentre::summaryExported(PresenceEvents::SummaryExported event, QString workspaceId)
{
    // Absent parts are left out before joining, so the separator stands only between two parts
    // that are there.
    QStringList parts;
    for (const std::optional<QString> &part : {event.roomName, event.title}) {
        if (part) {
            parts.append(*part);
        }
    }
    // The identifier joins session and service, so the same session exported to a second service
    // gets a notification of its own.
    Content content {
        .identifier = event.sessionId + QLatin1Char(':') + event.service,
        .title
        = m_localization.format(QStringLiteral("notifications.summaryExported.title"), {capitalised(event.service)}),
        .body = parts.join(QStringLiteral(" · ")),
        .payload
        = {{kActionKey, kOpenTranscripts}, {kWorkspaceIdKey, workspaceId}, {kURLKey, event.url.value_or(QString())}},
    };
    // A refused summary is dropped without a word.
    co_await post(QPointer(this), std::move(content));
}

QCoro::Task<> NotificationCentre::chatMessage(ChatMessage message, QString from, QString roomId,
                                              std::optional<QString> roomName)
{
    // The desktop's notifications have no subtitle: the sender leads the body.
    Content content {
        .identifier = QStringLiteral("chat:") + roomId,
        .title = roomName.value_or(QStringLiteral("Plendix")),
        .body = from + QLatin1Char('\n') + message.body,
        .payload = {{kActionKey, kOpenChat}},
    };
    // The first message of another room shows at once: the old room's alarm is stopped and its
    // waiting message dropped, so neither can appear under the new room.
    if (roomId != m_roomChat.roomId) {
        m_chatAlarm.stop();
        m_roomChat = RoomChat {roomId, std::nullopt, std::nullopt};
    }
    const std::chrono::milliseconds now = m_clock.now();
    // With a notification shown at 0 ms, a message at 1000 ms starts the alarm for 0 + 5000 - 1000
    // = 4000 ms. Another at 3000 ms only takes the waiting place, and at 5000 ms that newer one is
    // shown.
    if (m_roomChat.lastShownAt && now - *m_roomChat.lastShownAt < kChatSpacing) {
        // Only the first held message starts the alarm; restarting it is needless, since the end
        // of the spacing depends on lastShownAt and not on later messages.
        if (!m_roomChat.waiting) {
            m_chatAlarm.start(*m_roomChat.lastShownAt + kChatSpacing - now, [this] { showWaitingChat(); });
        }
        m_roomChat.waiting = ChatNotice {std::move(content), message.id};
        co_return;
    }
    // Set before the post is awaited, so messages arriving while the server has yet to answer are
    // already held back. A refused post uses up the spacing too.
    m_roomChat.lastShownAt = now;
    ChatNotice notice {std::move(content), message.id};
    co_await postChat(QPointer(this), std::move(notice));
}

// Runs when the chat alarm fires. The spacing starts again from this moment, not from when the
// held message arrived.
void NotificationCentre::showWaitingChat()
{
    if (!m_roomChat.waiting) {
        return;
    }
    m_roomChat.lastShownAt = m_clock.now();
    // The exchange empties the waiting place first, so the next message inside the spacing starts
    // a new alarm. The task is not awaited; postChat owns its arguments and goes on by itself.
    postChat(QPointer(this), *std::exchange(m_roomChat.waiting, std::nullopt));
}

// Logs the message's id only, and only when the server accepted the notification.
QCoro::Task<> NotificationCentre::postChat(QPointer<NotificationCentre> self, ChatNotice notice)
{
    const std::optional<uint> posted = co_await post(self, std::move(notice.content));
    if (posted) {
        qCInfo(lcNotifications, "posted a chat notification for %s", qUtf8Printable(notice.messageId));
    }
}

// The fixed identifier makes a later version replace the notification of an earlier one.
QCoro::Task<> NotificationCentre::updateReady(QString version)
{
    Content content {
        .identifier = QStringLiteral("update"),
        .title = QStringLiteral("Plendix"),
        .body = m_localization.format(QStringLiteral("macApp.update.ready"), {version}),
        .payload = {{kActionKey, kRestartToUpdate}},
    };
    co_await post(QPointer(this), std::move(content));
}

QCoro::Task<> NotificationCentre::callKeysHeldElsewhere(QStringList keyTexts)
{
    // With an empty payload, route finds no action for a click and returns.
    Content content {
        .identifier = QStringLiteral("callKeys"),
        .title = QStringLiteral("Plendix"),
        .body
        = m_localization.format(QStringLiteral("macApp.hotKeys.heldElsewhere"), {keyTexts.join(QStringLiteral(", "))}),
        .payload = {},
    };
    co_await post(QPointer(this), std::move(content));
}

// Static and taking its arguments by value, so that nothing it needs depends on the caller or the
// object surviving the two waits. Gives the server's id, or none when the object is gone or the
// server refused.
QCoro::Task<std::optional<uint>> NotificationCentre::post(QPointer<NotificationCentre> self, Content content)
{
    const bool markup = co_await readsMarkup(self);
    if (!self) {
        co_return std::nullopt;
    }
    // Room names, senders and messages come from other people; some servers
    // read markup in the title too, whatever the protocol says.
    const QString title = markup ? content.title.toHtmlEscaped() : content.title;
    // With markup read, "a<b" is sent as "a&lt;b" and so displays as it was typed.
    const QString body = markup ? content.body.toHtmlEscaped() : content.body;
    QDBusMessage notify = methodCall(QStringLiteral("Notify"));
    const QVariantMap hints {{QStringLiteral("sound-name"), kSoundName}};
    // The number after the application name is the id to replace, 0 for a new notification. The
    // action list pairs a key with its label, and the final -1 leaves the display time to the
    // server.
    notify << QStringLiteral("Plendix") << self->m_serverIds.value(content.identifier, 0u) << QString() << title << body
           << QStringList {kDefaultAction, self->m_localization.text(QStringLiteral("kit.open"))} << hints << -1;
    const QDBusMessage reply = co_await self->m_bus.asyncCall(notify);
    if (!self) {
        co_return std::nullopt;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (content.payload.value(kActionKey) == kOpenChat) {
            qCWarning(lcNotifications, "chat notification refused: %s", qUtf8Printable(reply.errorMessage()));
        }
        co_return std::nullopt;
    }
    const uint id = reply.arguments().constFirst().toUInt();
    // Stored only now because the id a click will report is known from the reply alone.
    self->remember(content.identifier, id, content.payload);
    co_return id;
}

// Asked before every notification: the desktop may replace its server
// with one that reads markup at any time.
QCoro::Task<bool> NotificationCentre::readsMarkup(QPointer<NotificationCentre> self)
{
    const QDBusMessage reply = co_await self->m_bus.asyncCall(methodCall(QStringLiteral("GetCapabilities")));
    if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Unknown: escaped, since showing an entity is better than obeying one.
        co_return true;
    }
    co_return reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
}

// Keeps the four tables in step. If "update" was shown under 7 and the server answers 9, entry 7
// is forgotten before 9 is stored.
void NotificationCentre::remember(const QString &identifier, uint id, const QVariantMap &payload)
{
    const uint previous = m_serverIds.value(identifier, 0u);
    if (previous != 0 && previous != id) {
        forget(previous);
    }
    // Removed before being appended, so an id appears once in the order and a replaced
    // notification counts as the newest again.
    m_postingOrder.removeOne(id);
    m_postingOrder.append(id);
    m_serverIds.insert(identifier, id);
    m_identifiers.insert(id, identifier);
    m_payloads.insert(id, payload);
    while (m_postingOrder.size() > kRememberedLimit) {
        forget(m_postingOrder.constFirst());
    }
}

// Also called for ids never stored here, since the close signal covers other programs'
// notifications; removing a missing entry does nothing.
void NotificationCentre::forget(uint id)
{
    m_postingOrder.removeOne(id);
    m_payloads.remove(id);
    const QString identifier = m_identifiers.take(id);
    // The identifier may belong to a newer id by now; its entry goes only while it still names
    // this one.
    if (m_serverIds.value(identifier) == id) {
        m_serverIds.remove(identifier);
    }
}

// The reason is ignored: however it closed, the next notification with its identifier is sent as
// new.
void NotificationCentre::notificationClosed(uint id, uint)
{
    forget(id);
}

void NotificationCentre::actionInvoked(uint id, const QString &actionKey)
{
    // Other programs' notifications have ids of their own.
    if (actionKey != kDefaultAction || !m_payloads.contains(id)) {
        return;
    }
    // value returns a copy, so the payload stays intact even if a callback leads to its table
    // entry being removed.
    route(m_payloads.value(id));
}

void NotificationCentre::route(const QVariantMap &payload)
{
    const QString action = payload.value(kActionKey).toString();
    if (action == kOpenChat || action == kRestartToUpdate) {
        const std::function<void()> &open = action == kOpenChat ? onOpenChat : onRestartToUpdate;
        if (open) {
            open();
        }
        return;
    }
    if (action != kOpenTranscripts) {
        return;
    }
    // The address comes from the service: only https (http to loopback) is
    // opened; anything else opens the workspace's transcripts instead.
    const QString address = payload.value(kURLKey).toString();
    // Strict parsing marks a malformed address as invalid instead of mending it.
    const QUrl url(address, QUrl::StrictMode);
    if (!address.isEmpty() && SignInForm::isOpenable(url)) {
        openURL(url);
        return;
    }
    // An export without an address is stored with an empty one and goes to the transcripts without
    // a warning.
    if (!address.isEmpty()) {
        qCWarning(lcNotifications, "not opening a summary address that is not https");
    }
    const QString workspaceId = payload.value(kWorkspaceIdKey).toString();
    if (onOpenTranscripts && !workspaceId.isEmpty()) {
        onOpenTranscripts(workspaceId);
    }
}

QCoro::Task<NotificationCentre::AuthorizationStatus> NotificationCentre::authorizationStatus()
{
    const std::optional<QString> server = co_await serverName();
    // Any reply counts, even one whose name is empty; only a missing or failed reply means denied.
    co_return server ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

QCoro::Task<std::optional<QString>> NotificationCentre::serverName()
{
    const QDBusMessage reply = co_await m_bus.asyncCall(methodCall(QStringLiteral("GetServerInformation")));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        co_return std::nullopt;
    }
    // name, vendor, version, protocol version
    const QVariantList values = reply.arguments();
    // value gives an empty variant past the end, so a short reply is harmless. Empty parts are
    // dropped before joining: "Foo" with no version gives "Foo" without a trailing space.
    QStringList parts {values.value(0).toString().trimmed(), values.value(2).toString().trimmed()};
    parts.removeAll(QString());
    // Whatever the server calls itself, the card's one line stays short.
    constexpr qsizetype kLongestName = 80;
    co_return parts.join(QLatin1Char(' ')).left(kLongestName);
}

QCoro::Task<NotificationCentre::AuthorizationStatus> NotificationCentre::requestAuthorization()
{
    const AuthorizationStatus status = co_await authorizationStatus();
    qCInfo(lcNotifications, "authorization prompt answered, granted: %d", status == AuthorizationStatus::authorized);
    qCInfo(lcNotifications, "authorization status is now %d", rawValue(status));
    co_return status;
}

QCoro::Task<> NotificationCentre::requestAuthorizationOnce()
{
    // Taken before the wait, because the object may be destroyed before the server answers.
    const QPointer<NotificationCentre> self(this);
    const AuthorizationStatus status = co_await authorizationStatus();
    if (!self) {
        co_return;
    }
    if (status != AuthorizationStatus::notDetermined) {
        qCInfo(lcNotifications, "not asking, status is %d", rawValue(status));
        co_return;
    }
    co_await requestAuthorization();
}
