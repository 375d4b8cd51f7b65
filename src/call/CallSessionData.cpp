#include "call/CallSession.h"

#include "share/PeerDrawing.h"

#include <algorithm>

namespace {

const QString kDrawingTopic = QStringLiteral("drawing");

} // namespace

// Topics are matched whole and exactly; a topic nobody reads is dropped. The
// sender is always the one the media server names, never one a message claims.
//
// A message may come on the turn of the roster change before it (someone
// joins and speaks at once), so what reads the roster brings it up to date
// first: a chat message's author name, the peers smart room audio weighs a
// message against, a drawing claim's share. Hands and reactions are kept by
// identity and read none of it.
void CallSession::receive(const QByteArray &data, const QString &topic, const std::optional<QString> &sender)
{
    if (!sender || data.size() > kLargestDataMessage || !m_dataQuota.admits(*sender, m_clock.now())) {
        return;
    }
    if (topic == kChatTopic) {
        if (std::optional<ChatMessage> message = ChatMessage::decode(data, *sender)) {
            refreshRosterIfStale();
            // The roster forgets the author once they leave; the message
            // keeps the name it came with.
            message->authorName = rosterName(*sender);
            m_chat->append(*message, false, ChatLog::Source::peer);
        }
    } else if (topic == kDrawingTopic) {
        if (const std::optional<DrawingPayload> payload = DrawingPayload::decode(data)) {
            applyPeerDrawing(*payload, *sender);
        }
    } else if (topic == SmartRoomAudioPayload::topic) {
        refreshRosterIfStale();
        m_roomAudio->receive(data, *sender);
    } else if (topic.isEmpty()) {
        if (const std::optional<PresencePayload> payload = PresencePayload::decode(data)) {
            m_presence->apply(*payload, *sender);
        }
    }
}

std::optional<QString> CallSession::rosterName(const QString &identity) const
{
    const QList<CallParticipant> &roster = participants();
    const auto entry = std::find_if(roster.cbegin(), roster.cend(), [&identity](const CallParticipant &participant) {
        return participant.id == identity;
    });
    if (entry == roster.cend()) {
        return std::nullopt;
    }
    return entry->displayName;
}

// Only a share's publisher can say that it draws the annotations into the
// picture itself; from anybody else that claim would wipe everyone's strokes.
// A claim for a share not listed yet is dropped, not held.
void CallSession::applyPeerDrawing(const DrawingPayload &payload, const QString &sender)
{
    const std::optional<DrawingPayload> bounded = PeerDrawing::bounded(payload);
    if (!bounded) {
        return;
    }
    if (const auto *overlay = std::get_if<DrawingPayload::Overlay>(&bounded->value)) {
        refreshRosterIfStale();
        const bool isPublisher
            = std::any_of(m_screenShares.cbegin(), m_screenShares.cend(), [&](const ScreenShare &share) {
                  return share.id == overlay->shareId && share.participantIdentity == sender;
              });
        if (!isPublisher) {
            return;
        }
    }
    m_strokes->apply(*bounded, sender, localIdentity(), m_clock.now());
}

std::optional<QString> CallSession::localIdentity() const
{
    return m_grant ? std::optional(m_grant->identity) : std::nullopt;
}

QCoro::Task<> CallSession::publishDrawing(DrawingPayload payload)
{
    return publishingDrawing(QPointer(this), std::move(payload));
}

void CallSession::clearOwnDrawings()
{
    publishingDrawing(QPointer(this), DrawingPayload::clear());
}

// Outside a call nothing is drawn here, yet the send is still tried: the
// room refuses it quietly.
QCoro::Task<> CallSession::publishingDrawing(QPointer<CallSession> self, DrawingPayload payload)
{
    if (!self) {
        co_return;
    }
    if (self->m_grant) {
        self->m_strokes->apply(payload, self->m_grant->identity, self->m_grant->identity, self->m_clock.now());
    }
    QCoro::Task<> publishingPayload = publishing(self->m_room.get(), payload.encoded(), kDrawingTopic, false);
    co_await std::move(publishingPayload);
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

// After the connection came back the others may have missed the hand, and
// someone who just joined has never seen it; a lowered hand and reactions are
// not worth repeating. Reliable, as it is said once.
void CallSession::reannounceHand()
{
    if (isHandRaised()) {
        publishing(m_room.get(), PresencePayload::hand(true).encoded(), QString(), true);
    }
}

// Data messages are best effort: a failed publish is not repeated.
QCoro::Task<> CallSession::publishing(QPointer<MediaRoom> room, QByteArray payload, QString topic, bool reliable)
{
    if (!room) {
        co_return;
    }
    try {
        QCoro::Task<> publishingData = room->local().publishData(payload, topic, reliable);
        co_await std::move(publishingData);
    } catch (const std::exception &) {
    }
}
