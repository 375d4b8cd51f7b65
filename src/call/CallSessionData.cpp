#include "CallSession.h"

namespace {

const QString kChatTopic = QStringLiteral("chat");

} // namespace

// Topics are matched whole and exactly. The drawing and smart-room-audio
// topics are read here too once their stores exist; until then they, and
// every topic nobody reads, are dropped.
void CallSession::receive(const QByteArray &data, const QString &topic, const std::optional<QString> &sender)
{
    if (!sender || data.size() > kLargestDataMessage) {
        return;
    }
    if (topic == kChatTopic) {
        if (const std::optional<ChatMessage> message = ChatMessage::decode(data, *sender)) {
            m_chat->append(*message, false, ChatLog::Source::peer);
        }
    } else if (topic.isEmpty()) {
        if (const std::optional<PresencePayload> payload = PresencePayload::decode(data)) {
            m_presence->apply(*payload, *sender);
        }
    }
}

bool CallSession::isHandRaised() const
{
    return m_grant && m_presence->raisedHands().contains(m_grant->identity);
}

QCoro::Task<> CallSession::setHandRaised(bool raised)
{
    return publishPresence(QPointer(this), PresencePayload::hand(raised));
}

QCoro::Task<> CallSession::react(QString emoji)
{
    return publishPresence(QPointer(this), PresencePayload::reaction(emoji));
}

// Shown here first, so the user sees their own hand or reaction even when
// it cannot be sent. Nothing happens without a call, nor for a reaction
// others would not show.
QCoro::Task<> CallSession::publishPresence(QPointer<CallSession> self, PresencePayload payload)
{
    const bool isShowable
        = payload.kind != PresencePayload::Kind::reaction || PresencePayload::isReactionText(payload.emoji);
    if (!self || !self->m_grant || !isShowable) {
        co_return;
    }
    self->m_presence->apply(payload, self->m_grant->identity);
    QCoro::Task<> publishingPayload = publishing(self->m_room.get(), payload.encoded(), QString(), false);
    co_await std::move(publishingPayload);
}

// After the connection came back the others may have missed the hand; a
// lowered hand and reactions are not worth repeating.
void CallSession::reannounceHand()
{
    if (isHandRaised()) {
        publishing(m_room.get(), PresencePayload::hand(true).encoded(), QString(), false);
    }
}

// Data messages are best effort: a failed publish is not repeated.
QCoro::Task<> CallSession::publishing(QPointer<MediaRoom> room, QByteArray payload, QString topic, bool reliable)
{
    if (!room) {
        co_return;
    }
    try {
        QCoro::Task<> publishingData = room->publishData(payload, topic, reliable);
        co_await std::move(publishingData);
    } catch (const std::exception &) {
    }
}
