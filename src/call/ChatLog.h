#pragma once

#include "call/CallSleep.h"
#include "service/ChatMessage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// The call's chat: its messages in time order, how many are unread, and who
// is typing right now. A message can arrive by several roads (the service's
// reply, its history, the presence channel, a peer on the call's data
// channel); the log keeps one copy of each. Lives on the main thread.
class ChatLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int unreadCount READ unreadCount WRITE setUnreadCount NOTIFY unreadCountChanged)

public:
    // Who vouches for a message: the service, or only the peer that sent it.
    enum class Source { service, peer };

    static constexpr std::chrono::milliseconds kTypingLifetime {5000};
    // The most messages the log holds; the oldest go first.
    static constexpr qsizetype kLongestLog = 500;

    explicit ChatLog(CallSleep sleep, QObject *parent = nullptr);

    // Ascending by creation time; equal times in the order they arrived.
    const QList<ChatMessage> &messages() const { return m_messages; }
    int unreadCount() const { return m_unreadCount; }
    void setUnreadCount(int count);
    const std::optional<QString> &localIdentity() const { return m_localIdentity; }
    void setLocalIdentity(const std::optional<QString> &identity) { m_localIdentity = identity; }
    // While the chat is on screen nothing counts as unread.
    bool isReading() const { return m_isReading; }
    void setReading(bool isReading) { m_isReading = isReading; }
    // Identity to display name of everyone typing now.
    const QHash<QString, QString> &typing() const { return m_typing; }

    // A message the service vouches for replaces every copy a peer sent with
    // its id; a peer's copy never displaces one of the service's, nor a
    // peer's copy of another author, so nobody can hide or move someone
    // else's message by reusing its id.
    void append(const ChatMessage &message, bool isRead, Source source = Source::service);
    // Shows identity as typing until kTypingLifetime after its latest notice
    // or until its next message.
    void noteTyping(const QString &identity, const QString &name);
    // The service cleared the room's chat.
    void clearHistory();
    // The call is over.
    void clear();

    // Told of each message that raised the unread count.
    std::function<void(const ChatMessage &)> onUnread;

signals:
    void messagesChanged();
    void unreadCountChanged();
    void typingChanged();

private:
    static QCoro::Task<> expireTyping(QPointer<ChatLog> self, CallSleep sleep, QString identity, quint64 mark);
    using PeerKey = std::pair<QString, QString>; // id and author

    static PeerKey peerKey(const ChatMessage &message);

    void endTyping(const QString &identity);
    // Whether a peer's copy by the same author was there already.
    bool replacePeerCopies(const ChatMessage &message);
    bool acceptFromPeer(const ChatMessage &message);
    // Whether the message is among the latest kLongestLog once inserted.
    bool insertInOrder(const ChatMessage &message);
    void forget(const ChatMessage &message);
    void countUnread(const ChatMessage &message, bool isRead);
    void forgetMessages();

    CallSleep m_sleep;
    QList<ChatMessage> m_messages;
    int m_unreadCount = 0;
    std::optional<QString> m_localIdentity;
    bool m_isReading = false;
    QSet<QString> m_serviceIds;
    QSet<PeerKey> m_peerKeys;
    QHash<QString, QString> m_typing;
    // The mark of each identity's latest notice; a timer whose mark is no
    // longer here has been overtaken and does nothing.
    QHash<QString, quint64> m_typingMarks;
    quint64 m_lastMark = 0;
};
