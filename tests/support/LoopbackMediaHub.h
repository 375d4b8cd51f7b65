#pragma once

#include "platform/clock/Sleeper.h"
#include "platform/mediaroom/MediaDataMessage.h"
#include "platform/mediaroom/MediaParticipant.h"
#include "platform/mediaroom/MediaRoom.h"
#include "support/LoopbackAudioRelay.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class LoopbackMediaRoom;

// An in-process media server. Every LoopbackMediaRoom of one hub that joins
// the same address is in the same call with the others, so several call
// engines of one process can meet. Whatever the real server would decide on
// its own (who speaks, connection quality, metadata, drops and their causes)
// a test or the fake service tells the hub, which reports it to the rooms as
// the server would. Puppets are participants without a room of their own,
// driven entirely through the hub.
//
// The only addresses served are "loopback://media/<roomId>"; a room is
// created by its first use and is never closed.
class LoopbackMediaHub : public QObject
{
    Q_OBJECT

public:
    enum class ReportOrder { stateFirst, causeFirst };

    using QObject::QObject;

    static QString address(const QString &roomId);
    // The room id of an address this hub serves.
    static std::optional<QString> roomIdOf(const QString &url);

    // The next count connections, whatever their address, are refused.
    void failNextConnections(int count);
    // From now on every connect takes this long: the room reports Connecting
    // at once and is let in when the time is up. A disconnect meanwhile does
    // not stop it, as with a server that has already let the connection in.
    // The time passes on `wait` when given (a test's clock), else in real time.
    void setConnectDuration(std::chrono::milliseconds duration, Sleeper wait = {})
    {
        m_connectDuration = duration;
        m_connectWait = std::move(wait);
    }
    // From now on a refused connect reports Connecting and then Disconnected
    // before it throws, as some media clients do.
    void setReportsFailedConnects(bool reports) { m_reportsFailedConnects = reports; }

    QString roomMetadata(const QString &roomId) const;
    void setRoomMetadata(const QString &roomId, const QString &metadata);

    // Everyone in the call, in the order they joined, as the server knows them.
    QList<MediaParticipant> participants(const QString &roomId) const;
    std::optional<MediaParticipant> participant(const QString &roomId, const QString &identity) const;
    QStringList activeSpeakers(const QString &roomId) const;
    // The access token a room connected with.
    QString tokenOf(const QString &roomId, const QString &identity) const;

    // The puppet's tracks are published as it joins. It reports no join time
    // unless it carries one. Like every join, it ends an earlier connection
    // with the same identity.
    void joinPuppet(const QString &roomId, const MediaParticipant &puppet);
    void leavePuppet(const QString &roomId, const QString &identity);

    // What the server reports of any participant, the rooms' own included.
    void setParticipantMetadata(const QString &roomId, const QString &identity, const QString &metadata);
    void setSpeaking(const QString &roomId, const QString &identity, bool speaking);
    void setConnectionQuality(const QString &roomId, const QString &identity, MediaConnectionQuality quality);

    // Tracks and data of any participant; the rooms publish theirs through
    // these too. A video track published without frames of its own gets a
    // track of the hub, which a test can push frames into. Returns the sid,
    // empty when nobody of that identity is in the call.
    QString publishTrack(const QString &roomId, const QString &identity, MediaTrackPublication track);
    void setTrackMuted(const QString &roomId, const QString &identity, const QString &sid, bool muted);
    void unpublishTrack(const QString &roomId, const QString &identity, const QString &sid);
    // To every room in the call but the sender's.
    void sendData(const QString &roomId, const MediaDataMessage &message);

    // A room's connection drops (it reports Reconnecting) and comes back.
    void dropConnection(const QString &roomId, const QString &identity);
    void restoreConnection(const QString &roomId, const QString &identity);
    // The server ends a participant's connection; its room reports the
    // Disconnected state and the cause in the given order. A puppet leaves.
    void disconnectParticipant(const QString &roomId, const QString &identity, MediaDisconnectCause cause,
                               ReportOrder order = ReportOrder::stateFirst);

private:
    friend class LoopbackMediaRoom;

    struct Member
    {
        MediaParticipant state;
        QString token;
        QPointer<LoopbackMediaRoom> client; // none for a puppet
    };

    struct Room
    {
        QString metadata;
        QList<Member> members;
        QStringList speakers; // in the order they began speaking
    };

    // Used by LoopbackMediaRoom.
    bool refusesConnection();
    void admit(LoopbackMediaRoom *client, const QString &roomId, MediaParticipant state, const QString &token);
    void release(const QString &roomId, const QString &identity);

    // A camera opened again gives its publication a new track.
    void replaceVideoTrack(const QString &roomId, const QString &identity, const QString &sid, MediaVideoTrack *track);
    const std::shared_ptr<LoopbackAudioRelay> &audio() const { return m_audio; }
    void watchDimensions(const QString &roomId, const QString &identity, const QString &sid, MediaVideoTrack *track);

    Member *member(const QString &roomId, const QString &identity);
    const Member *member(const QString &roomId, const QString &identity) const;
    void add(const QString &roomId, Member member);
    void remove(const QString &roomId, const QString &identity);
    QString nextSid();
    QDateTime nextJoinTime();

    // Runs event on every connected room of the call but the one of identity
    // except, each on a later turn of its event loop.
    template<typename Event> void notify(const QString &roomId, const QString &except, Event event);

    QHash<QString, Room> m_rooms;
    // Shared with the capture threads that relay through it.
    std::shared_ptr<LoopbackAudioRelay> m_audio = std::make_shared<LoopbackAudioRelay>();
    int m_failingConnections = 0;
    std::chrono::milliseconds m_connectDuration {0};
    Sleeper m_connectWait;
    bool m_reportsFailedConnects = false;
    int m_lastSid = 0;
    QDateTime m_lastJoin;
};
