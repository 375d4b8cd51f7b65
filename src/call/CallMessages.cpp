#include "call/CallMessages.h"

#include "call/CallPresenceStore.h"
#include "call/CallRoomAudioLink.h"
#include "call/CallRoster.h"
#include "call/CallSession.h"
#include "call/ChatLog.h"
#include "foundation/Localization.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "service/APIError.h"
#include "share/PeerDrawing.h"
#include "share/StrokeStore.h"

#include <algorithm>

namespace {

// The data channel's topics, sent and received; presence (hands and
// reactions) goes without one.
const QString kChatTopic = QStringLiteral("chat");
const QString kDrawingTopic = QStringLiteral("drawing");

APIError notInACall()
{
    return APIError(0, QStringLiteral("Not in a call"));
}

} // namespace

CallMessages::CallMessages(const CallSession &call, WorkspacesAPI api, MediaRoom &room, Clock clock, ChatLog &chat,
                           CallPresenceStore &presence, StrokeStore &strokes, CallRoster &roster,
                           CallRoomAudioLink &roomAudio, QObject *parent)
    : QObject(parent)
    , m_call(call)
    , m_api(std::move(api))
    , m_room(room)
    , m_clock(std::move(clock))
    , m_chat(chat)
    , m_presence(presence)
    , m_strokes(strokes)
    , m_roster(roster)
    , m_roomAudio(roomAudio)
{
    followRoom();
    sendRoomAudioMessages();
}

void CallMessages::followRoom()
{
    connect(&m_room, &MediaRoom::dataReceived, this, [this](const MediaDataMessage &message) {
        const std::optional<QString> sender
            = message.senderIdentity.isEmpty() ? std::nullopt : std::optional(message.senderIdentity);
        receive(message.payload, message.topic, sender);
    });
    // Someone whose connections just came up has never seen a raised hand.
    connect(&m_room, &MediaRoom::participantActive, this, &CallMessages::reannounceHand);
}

void CallMessages::sendRoomAudioMessages()
{
    SmartRoomAudioCoordinator *coordinator = m_roomAudio.coordinator();
    if (!coordinator) {
        return;
    }
    const QPointer<CallMessages> self(this);
    coordinator->onPublish = [self](const SmartRoomAudioPayload &payload, bool reliable) {
        if (self) {
            publishing(&self->m_room, payload.encoded(), SmartRoomAudioPayload::topic, reliable);
        }
    };
}

// Topics are matched whole and exactly; a topic nobody reads is dropped. The
// sender is always the one the media server names, never one a message claims.
//
// A message may come on the turn of the roster change before it (someone
// joins and speaks at once), so what reads the roster brings it up to date
// first: a chat message's author name, the peers smart room audio weighs a
// message against, a drawing claim's share. Hands and reactions are kept by
// identity and read none of it.
void CallMessages::receive(const QByteArray &data, const QString &topic, const std::optional<QString> &sender)
{
    if (!sender || data.size() > kLargestDataMessage || !m_dataQuota.admits(*sender, m_clock.now())) {
        return;
    }
    if (topic == kChatTopic) {
        if (std::optional<ChatMessage> message = ChatMessage::decode(data, *sender)) {
            m_roster.refreshIfStale();
            // The roster forgets the author once they leave; the message
            // keeps the name it came with.
            message->authorName = m_roster.nameOf(*sender);
            m_chat.append(*message, false, ChatLog::Source::peer);
        }
    } else if (topic == kDrawingTopic) {
        if (const std::optional<DrawingPayload> payload = DrawingPayload::decode(data)) {
            applyPeerDrawing(*payload, *sender);
        }
    } else if (topic == SmartRoomAudioPayload::topic) {
        m_roster.refreshIfStale();
        m_roomAudio.receive(data, *sender);
    } else if (topic.isEmpty()) {
        if (const std::optional<PresencePayload> payload = PresencePayload::decode(data)) {
            m_presence.apply(*payload, *sender);
        }
    }
}

// The presence channel brings every message of the rooms the user can see;
// the log keeps one copy of each, whichever road brought it first.
void CallMessages::receiveFromService(const PresenceEvents::NewMessage &event)
{
    if (roomId() == event.roomId) {
        m_chat.append(event.message.message(), false);
    }
}

void CallMessages::clearFromService(const QString &roomId)
{
    if (this->roomId() == roomId) {
        m_chat.clearHistory();
    }
}

QCoro::Task<> CallMessages::sendMessage(QString text)
{
    return sending(QPointer(this), std::move(text));
}

// Only the service's copy goes out on the call: it carries the id and time
// every other road will bring too, so receivers keep one copy. A reply that
// comes after its call is over goes nowhere: the next call may be in another
// room, with other people.
QCoro::Task<> CallMessages::sending(QPointer<CallMessages> self, QString text)
{
    const QString body = text.trimmed();
    if (!self || body.isEmpty()) {
        co_return;
    }
    const std::optional<QString> roomId = self->roomId();
    if (!roomId) {
        throw notInACall();
    }
    const quint64 call = self->m_callGeneration;
    QCoro::Task<ChatMessage> posting = self->m_api.sendMessage(*roomId, body);
    const ChatMessage sent = co_await std::move(posting);
    if (!isCurrent(self, call)) {
        co_return;
    }
    self->m_chat.append(sent, true);
    QCoro::Task<> publishingSent = publishing(&self->m_room, sent.encodedForChannel(), kChatTopic, true);
    co_await std::move(publishingSent);
}

void CallMessages::noteLocalTyping()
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

QCoro::Task<> CallMessages::loadChatHistory()
{
    return loadingHistory(QPointer(this));
}

// History is the service's word and was there before the user looked, so it
// counts as read and merges without repeats however often it loads. History
// that comes after its call is over belongs to no log.
QCoro::Task<> CallMessages::loadingHistory(QPointer<CallMessages> self)
{
    const std::optional<QString> roomId = self ? self->roomId() : std::nullopt;
    if (!roomId) {
        co_return;
    }
    const quint64 call = self->m_callGeneration;
    QList<ChatMessage> history;
    try {
        QCoro::Task<QList<ChatMessage>> listing = self->m_api.listMessages(*roomId, kChatHistoryLength);
        history = co_await std::move(listing);
    } catch (const std::exception &) {
        co_return;
    }
    if (!isCurrent(self, call)) {
        co_return;
    }
    for (const ChatMessage &message : history) {
        self->m_chat.append(message, true);
    }
}

void CallMessages::setChatRequested(bool isRequested)
{
    if (isRequested != m_isChatRequested) {
        m_isChatRequested = isRequested;
        emit isChatRequestedChanged();
    }
}

QString CallMessages::authorName(const ChatMessage &message, const QString &unknown,
                                 const Localization &localization) const
{
    if (message.authorName && !message.authorName->isEmpty()) {
        return *message.authorName;
    }
    if (const std::optional<QString> name = m_roster.nameOf(message.authorIdentity)) {
        return *name;
    }
    if (message.authorIdentity.startsWith(QLatin1String("guest_"))) {
        return localization.text(QStringLiteral("room.bubbles.guest"));
    }
    return unknown;
}

// Only a share's publisher can say that it draws the annotations into the
// picture itself; from anybody else that claim would wipe everyone's strokes.
// A claim for a share not listed yet is dropped, not held.
void CallMessages::applyPeerDrawing(const DrawingPayload &payload, const QString &sender)
{
    const std::optional<DrawingPayload> bounded = PeerDrawing::bounded(payload);
    if (!bounded) {
        return;
    }
    if (const auto *overlay = std::get_if<DrawingPayload::Overlay>(&bounded->value)) {
        m_roster.refreshIfStale();
        const QList<ScreenShare> &shares = m_roster.screenShares();
        const bool isPublisher = std::any_of(shares.cbegin(), shares.cend(), [&](const ScreenShare &share) {
            return share.id == overlay->shareId && share.participantIdentity == sender;
        });
        if (!isPublisher) {
            return;
        }
    }
    m_strokes.apply(*bounded, sender, localIdentity(), m_clock.now());
}

QCoro::Task<> CallMessages::publishDrawing(DrawingPayload payload)
{
    return publishingDrawing(QPointer(this), std::move(payload));
}

void CallMessages::clearOwnDrawings()
{
    publishingDrawing(QPointer(this), DrawingPayload::clear());
}

// Outside a call nothing is drawn here, yet the send is still tried: the
// room refuses it quietly.
QCoro::Task<> CallMessages::publishingDrawing(QPointer<CallMessages> self, DrawingPayload payload)
{
    if (!self) {
        co_return;
    }
    if (const std::optional<QString> identity = self->localIdentity()) {
        self->m_strokes.apply(payload, *identity, *identity, self->m_clock.now());
    }
    QCoro::Task<> publishingPayload = publishing(&self->m_room, payload.encoded(), kDrawingTopic, false);
    co_await std::move(publishingPayload);
}

bool CallMessages::isHandRaised() const
{
    const std::optional<QString> identity = localIdentity();
    return identity && m_presence.raisedHands().contains(*identity);
}

QCoro::Task<> CallMessages::setHandRaised(bool raised)
{
    return publishPresence(QPointer(this), PresencePayload::hand(raised));
}

QCoro::Task<> CallMessages::react(QString emoji)
{
    return publishPresence(QPointer(this), PresencePayload::reaction(emoji));
}

// Shown here first, so the user sees their own hand or reaction even when
// it cannot be sent. Nothing happens without a call, nor for a reaction
// others would not show.
QCoro::Task<> CallMessages::publishPresence(QPointer<CallMessages> self, PresencePayload payload)
{
    const bool isShowable
        = payload.kind != PresencePayload::Kind::reaction || PresencePayload::isReactionText(payload.emoji);
    const std::optional<QString> identity = self ? self->localIdentity() : std::nullopt;
    if (!identity || !isShowable) {
        co_return;
    }
    self->m_presence.apply(payload, *identity);
    QCoro::Task<> publishingPayload = publishing(&self->m_room, payload.encoded(), QString(), false);
    co_await std::move(publishingPayload);
}

// A lowered hand and reactions are not worth repeating. Reliable, as it is
// said once.
void CallMessages::reannounceHand()
{
    if (isHandRaised()) {
        publishing(&m_room, PresencePayload::hand(true).encoded(), QString(), true);
    }
}

// Data messages are best effort: a failed publish is not repeated.
QCoro::Task<> CallMessages::publishing(QPointer<MediaRoom> room, QByteArray payload, QString topic, bool reliable)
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

bool CallMessages::isCurrent(const QPointer<CallMessages> &self, quint64 call)
{
    return self && self->m_callGeneration == call;
}

std::optional<QString> CallMessages::localIdentity() const
{
    return m_call.grant() ? std::optional(m_call.grant()->identity) : std::nullopt;
}

std::optional<QString> CallMessages::roomId() const
{
    return m_call.grant() ? std::optional(m_call.grant()->roomId) : std::nullopt;
}

void CallMessages::endCall()
{
    ++m_callGeneration;
    m_dataQuota.clear();
    m_chat.clear();
    m_presence.clear();
    m_strokes.setStrokes({});
    m_strokes.setBurnIn({});
    setChatRequested(false);
}
