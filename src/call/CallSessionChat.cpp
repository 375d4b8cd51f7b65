#include "call/CallSession.h"
#include "service/APIError.h"

namespace {

APIError notInACall()
{
    return APIError(0, QStringLiteral("Not in a call"));
}

} // namespace

QCoro::Task<> CallSession::sendMessage(QString text)
{
    return sending(QPointer(this), std::move(text));
}

// Only the service's copy goes out on the call: it carries the id and time
// every other road will bring too, so receivers keep one copy. A reply that
// comes after its call is over goes nowhere: the next call may be in another
// room, with other people.
QCoro::Task<> CallSession::sending(QPointer<CallSession> self, QString text)
{
    const QString body = text.trimmed();
    if (!self || body.isEmpty()) {
        co_return;
    }
    const std::optional<Generation> call = self->currentCall();
    if (!call) {
        throw notInACall();
    }
    QCoro::Task<ChatMessage> posting = self->m_api.sendMessage(self->m_grant->roomId, body);
    const ChatMessage sent = co_await std::move(posting);
    if (!isCurrent(self, *call)) {
        co_return;
    }
    self->m_chat->append(sent, true);
    QCoro::Task<> publishingSent = publishing(self->m_room.get(), sent.encodedForChannel(), kChatTopic, true);
    co_await std::move(publishingSent);
}

void CallSession::noteLocalTyping()
{
    const std::chrono::milliseconds now = m_clock.now();
    if (m_lastTypingSentAt && now - *m_lastTypingSentAt <= kTypingNoticeInterval) {
        return;
    }
    m_lastTypingSentAt = now;
    if (onTypingLocally) {
        onTypingLocally();
    }
}

QCoro::Task<> CallSession::loadChatHistory()
{
    return loadingHistory(QPointer(this));
}

// History is the service's word and was there before the user looked, so it
// counts as read and merges without repeats however often it loads. History
// that comes after its call is over belongs to no log.
QCoro::Task<> CallSession::loadingHistory(QPointer<CallSession> self)
{
    const std::optional<Generation> call = self ? self->currentCall() : std::nullopt;
    if (!call) {
        co_return;
    }
    QList<ChatMessage> history;
    try {
        QCoro::Task<QList<ChatMessage>> listing = self->m_api.listMessages(self->m_grant->roomId, kChatHistoryLength);
        history = co_await std::move(listing);
    } catch (const std::exception &) {
        co_return;
    }
    if (!isCurrent(self, *call)) {
        co_return;
    }
    for (const ChatMessage &message : history) {
        self->m_chat->append(message, true);
    }
}

void CallSession::setChatRequested(bool isRequested)
{
    if (isRequested != m_isChatRequested) {
        m_isChatRequested = isRequested;
        emit isChatRequestedChanged();
    }
}

void CallSession::setDrawingEnabled(bool isEnabled)
{
    if (isEnabled != m_isDrawingEnabled) {
        m_isDrawingEnabled = isEnabled;
        emit isDrawingEnabledChanged();
    }
}

void CallSession::setDrawingColourHue(const std::optional<double> &hue)
{
    if (hue != m_drawingColourHue) {
        m_drawingColourHue = hue;
        emit drawingColourHueChanged();
    }
}

void CallSession::setDrawingWidthFactor(double factor)
{
    if (factor != m_drawingWidthFactor) {
        m_drawingWidthFactor = factor;
        emit drawingWidthFactorChanged();
    }
}
