#pragma once

#include "call/DataMessageQuota.h"
#include "call/PresencePayload.h"
#include "platform/clock/Clock.h"
#include "platform/mediaroom/MediaRoom.h"
#include "service/ChatMessage.h"
#include "service/WorkspacesAPI.h"
#include "share/DrawingPayload.h"
#include "workspace/PresenceEvents.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <functional>
#include <optional>

class CallPresenceStore;
class CallRoomAudioLink;
class CallRoster;
class CallSession;
class ChatLog;
class Localization;
class StrokeStore;

// The call's messages, one router for every road they take: the data
// channel's topics (chat, drawing, smart room audio, hands and reactions)
// in and out, and the service's own copy of a chat message, its history and
// its clearing, each into the store that keeps it. The call engine owns one
// for its whole run. Lives on the main thread.
class CallMessages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call engine owns its messages.")
    Q_PROPERTY(bool isChatRequested READ isChatRequested WRITE setChatRequested NOTIFY isChatRequestedChanged)

public:
    static constexpr std::chrono::milliseconds kTypingNoticeInterval {3000};
    static constexpr int kChatHistoryLength = 50;
    // Larger data messages from peers are dropped unread: nothing the call
    // sends comes near it.
    static constexpr qsizetype kLargestDataMessage = 64 * 1024;

    // Everything given must outlive this; clock times the typing and
    // reaction marks and the strokes.
    CallMessages(const CallSession &call, WorkspacesAPI api, MediaRoom &room, Clock clock, ChatLog &chat,
                 CallPresenceStore &presence, StrokeStore &strokes, CallRoster &roster, CallRoomAudioLink &roomAudio,
                 QObject *parent = nullptr);

    // --- Chat

    // Posts the text, trimmed, to the room's chat and passes it on to the
    // call. Throws when it could not be posted (APIError, "Not in a call"
    // without a call), so the composer can keep the text; an empty text
    // sends nothing.
    QCoro::Task<> sendMessage(QString text);
    // Called on every change of the composer's text; tells others at most
    // once every kTypingNoticeInterval.
    void noteLocalTyping();
    // The room's latest messages, merged into the log; a failure leaves the
    // log as it is.
    QCoro::Task<> loadChatHistory();
    // The service's copy of a message posted in a room: the call's room's
    // joins its log.
    void receiveFromService(const PresenceEvents::NewMessage &event);
    // The service cleared a room's chat: the call's room's log forgets it.
    void clearFromService(const QString &roomId);
    // A one-shot request for the call window to open its chat; the end of
    // the call drops one nobody took.
    bool isChatRequested() const { return m_isChatRequested; }
    void setChatRequested(bool isRequested);
    // The name shown for a message's author: the one it carries, the
    // roster's, a guest's, or unknown.
    QString authorName(const ChatMessage &message, const QString &unknown, const Localization &localization) const;

    // Sends the typing notice.
    std::function<void()> onTypingLocally;

    // --- Hands and reactions

    bool isHandRaised() const;
    QCoro::Task<> setHandRaised(bool raised);
    // One emoji; other texts are not shown.
    QCoro::Task<> react(QString emoji);
    // After the connection came back the others may have missed the hand,
    // and someone who just joined has never seen it.
    void reannounceHand();

    // --- Drawing

    // Now on the call's steady clock, the time strokes settle and fade on.
    std::chrono::milliseconds strokeTime() const { return m_clock.now(); }
    // Shows the message in the local store at once, then sends it to the
    // others; a message that cannot be sent is lost like any lossy one.
    QCoro::Task<> publishDrawing(DrawingPayload payload);
    // Takes the local user's strokes away for everybody; returns at once.
    void clearOwnDrawings();

    // The call is over: answers that come for it are dropped, and the
    // stores forget it.
    void endCall();

signals:
    void isChatRequestedChanged();

private:
    static QCoro::Task<> sending(QPointer<CallMessages> self, QString text);
    static QCoro::Task<> loadingHistory(QPointer<CallMessages> self);
    static QCoro::Task<> publishPresence(QPointer<CallMessages> self, PresencePayload payload);
    static QCoro::Task<> publishingDrawing(QPointer<CallMessages> self, DrawingPayload payload);
    static QCoro::Task<> publishing(QPointer<MediaRoom> room, QByteArray payload, QString topic, bool reliable);
    static bool isCurrent(const QPointer<CallMessages> &self, quint64 call);

    void followRoom();
    void sendRoomAudioMessages();
    // Data messages from the other participants.
    void receive(const QByteArray &data, const QString &topic, const std::optional<QString> &sender);
    void applyPeerDrawing(const DrawingPayload &payload, const QString &sender);
    std::optional<QString> localIdentity() const;
    // The call's room: none without a grant.
    std::optional<QString> roomId() const;

    const CallSession &m_call;
    WorkspacesAPI m_api;
    MediaRoom &m_room;
    Clock m_clock;
    ChatLog &m_chat;
    CallPresenceStore &m_presence;
    StrokeStore &m_strokes;
    CallRoster &m_roster;
    CallRoomAudioLink &m_roomAudio;
    // By sender, for one call.
    DataMessageQuota m_dataQuota;
    std::optional<std::chrono::milliseconds> m_lastTypingSentAt;
    bool m_isChatRequested = false;
    // Moves on whenever a call ends, so late answers to it are dropped.
    quint64 m_callGeneration = 0;
};
