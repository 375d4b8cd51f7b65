/*
 * Merges messages vouched for by the service or sent by a peer into one list ordered by time, and
 * keeps the unread count and typing notices beside it. Every message enters through append, which
 * settles duplicates by id before insertInOrder places it and countUnread counts it. The two key
 * sets mirror the held messages, so whatever leaves the list must leave them too. Typing entries
 * end through a timer, a message or clear, with marks telling a current timer from an overtaken
 * one.
 */
#include "call/ChatLog.h"

#include <algorithm>

ChatLog::ChatLog(CallSleep sleep, QObject *parent)
    : QObject(parent)
    , m_sleep(std::move(sleep))
{
}

void ChatLog::setUnreadCount(int count)
{
    if (count != m_unreadCount) {
        m_unreadCount = count;
        emit unreadCountChanged();
    }
}

void ChatLog::append(const ChatMessage &message, bool isRead, Source source)
{
    endTyping(message.authorIdentity);
    if (source == Source::peer) {
        if (acceptFromPeer(message)) {
            countUnread(message, isRead);
        }
        return;
    }
    if (m_serviceIds.contains(message.id)) {
        return;
    }
    // Recorded before insertion, because insertInOrder may refuse the message and then has to take
    // the id out again through forget.
    m_serviceIds.insert(message.id);
    // A peer's copy by the same author already had its chance to count, so replacing it must not
    // raise the unread count again. A copy under another author does not suppress counting.
    const bool wasCounted = replacePeerCopies(message);
    if (insertInOrder(message) && !wasCounted) {
        countUnread(message, isRead);
    }
}

bool ChatLog::acceptFromPeer(const ChatMessage &message)
{
    const PeerKey key = peerKey(message);
    if (m_serviceIds.contains(message.id) || m_peerKeys.contains(key)) {
        return false;
    }
    m_peerKeys.insert(key);
    return insertInOrder(message);
}

bool ChatLog::replacePeerCopies(const ChatMessage &message)
{
    bool sameAuthor = false;
    const auto removed = std::remove_if(m_messages.begin(), m_messages.end(), [&](const ChatMessage &held) {
        if (held.id != message.id) {
            return false;
        }
        m_peerKeys.remove(peerKey(held));
        sameAuthor = sameAuthor || held.authorIdentity == message.authorIdentity;
        return true;
    });
    m_messages.erase(removed, m_messages.end());
    return sameAuthor;
}

// A message older than every one of a full log is forgotten at once, so
// that nobody can fill the log with old messages to push the latest out.
bool ChatLog::insertInOrder(const ChatMessage &message)
{
    const auto later = std::upper_bound(
        m_messages.begin(), m_messages.end(), message.createdAt,
        [](const QDateTime &createdAt, const ChatMessage &held) { return createdAt < held.createdAt; });
    // With 500 held, a message older than the first is refused; one as old as the first lands
    // after it, and the first is dropped instead.
    if (later == m_messages.begin() && m_messages.size() >= kLongestLog) {
        forget(message);
        return false;
    }
    m_messages.insert(later, message);
    while (m_messages.size() > kLongestLog) {
        forget(m_messages.takeFirst());
    }
    emit messagesChanged();
    return true;
}

void ChatLog::forget(const ChatMessage &message)
{
    // Once forgotten, the same id can be accepted again.
    m_serviceIds.remove(message.id);
    m_peerKeys.remove(peerKey(message));
}

void ChatLog::countUnread(const ChatMessage &message, bool isRead)
{
    if (isRead || m_isReading || m_localIdentity == message.authorIdentity) {
        return;
    }
    // Raised before the callback, so onUnread already sees the new count.
    setUnreadCount(m_unreadCount + 1);
    if (onUnread) {
        onUnread(message);
    }
}

void ChatLog::noteTyping(const QString &identity, const QString &name)
{
    const auto held = m_typing.constFind(identity);
    // Compared before the insert, which may invalidate the iterator; a repeated notice with the
    // same name renews the timer silently.
    const bool changed = held == m_typing.cend() || *held != name;
    m_typing.insert(identity, name);
    const quint64 mark = ++m_lastMark;
    m_typingMarks.insert(identity, mark);
    if (changed) {
        emit typingChanged();
    }
    expireTyping(QPointer(this), m_sleep, identity, mark);
}

QCoro::Task<> ChatLog::expireTyping(QPointer<ChatLog> self, CallSleep sleep, QString identity, quint64 mark)
{
    QCoro::Task<> waiting = sleep(kTypingLifetime);
    co_await std::move(waiting);
    // Marks start at 1 and a missing identity reads as 0, so an ended entry never matches.
    if (self && self->m_typingMarks.value(identity) == mark) {
        self->endTyping(identity);
    }
}

void ChatLog::endTyping(const QString &identity)
{
    m_typingMarks.remove(identity);
    if (m_typing.remove(identity) > 0) {
        emit typingChanged();
    }
}

void ChatLog::clearHistory()
{
    forgetMessages();
}

void ChatLog::clear()
{
    m_localIdentity.reset();
    m_isReading = false;
    m_typingMarks.clear();
    if (!m_typing.isEmpty()) {
        m_typing.clear();
        emit typingChanged();
    }
    forgetMessages();
}

void ChatLog::forgetMessages()
{
    m_serviceIds.clear();
    m_peerKeys.clear();
    if (!m_messages.isEmpty()) {
        m_messages.clear();
        emit messagesChanged();
    }
    setUnreadCount(0);
}

ChatLog::PeerKey ChatLog::peerKey(const ChatMessage &message)
{
    return {message.id, message.authorIdentity};
}
