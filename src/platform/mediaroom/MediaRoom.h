#pragma once

#include "platform/devices/DeviceOption.h"
#include "platform/mediaroom/MediaDataMessage.h"
#include "platform/mediaroom/MediaLocalParticipant.h"
#include "platform/mediaroom/MediaParticipant.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

enum class MediaConnectionState { disconnected, connecting, connected, reconnecting };

// Why the server ended a connection.
enum class MediaDisconnectCause {
    duplicateIdentity, // another connection joined the room with the same identity
    serverShutdown,
    participantRemoved,
    roomDeleted,
    stateMismatch, // the client's state did not match the server's
    joinFailure,
    notPermitted,
    serverBusy, // the server has no room for another connection now
    connectionLost, // the network, or the server stopped answering
    other,
};

// The cause in words, for log lines.
QString describe(MediaDisconnectCause cause);

// This computer's connection to a call on the media server. One lives for the
// whole run and serves call after call. It lives on the main thread. Reads
// give the call as it is now; every change reaches observers as a signal on a
// later turn of the event loop, in the order the changes happened, so an
// observer never runs inside an operation of the room. Operations that fail
// throw MediaRoomError, whose kind says what failed.
class MediaRoom : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // --- Connection

    // Joins the call at url with the access token, which names the
    // participant and the room to the server. Throws when the server cannot
    // be reached or refuses; on return the room is Connected. Only a
    // disconnected room connects.
    //
    // While it runs the room may report Connecting. A connect that fails
    // may report nothing more, or Disconnected (with or without a
    // disconnection), before or after it throws; it never reports Connected.
    // The reports of an attempt can still be on their way when its caller
    // resumes, so an observer must not read a late Connecting or
    // Disconnected as news of a later attempt.
    virtual QCoro::Task<> connectToRoom(QString url, QString token) = 0;
    // Leaves the call. Of events still on their way nothing reaches observers
    // afterwards; the only reports that follow are the room's own Disconnected
    // state and a disconnection without a cause.
    //
    // A connect still under way is not waited for and need not stop: it may
    // throw, or finish and leave the room Connected after this has returned.
    // Whoever started it and no longer wants the call checks once it returns
    // and disconnects again.
    virtual QCoro::Task<> disconnectFromRoom() = 0;
    // A room that stands in for another reads that one's.
    virtual MediaConnectionState connectionState() const { return m_state; }
    // The service's text for the whole room; empty when there is none.
    virtual QString metadata() const = 0;

    // --- Participants: those the room has announced, from the server's
    // acceptance of the join on (its connections may still be coming up);
    // none while disconnected

    virtual std::optional<MediaParticipant> localParticipant() const = 0;
    // In the order they joined.
    virtual QList<MediaParticipant> remoteParticipants() const = 0;
    // Identities of the participants speaking now, the local one included.
    virtual QStringList activeSpeakers() const = 0;
    // Whether the server has sent news the room has not read yet (a burst it
    // reads a part at a time): what it reports now is about to change again.
    virtual bool hasNewsWaiting() const { return false; }

    // --- Local media

    // This computer's participant, which sends the microphone, the camera,
    // pushed videos and data; it lives as long as the room. Reading it never
    // fails but where the room must first be made: a room that stands in for
    // an engine's room gives that room's, and throws MediaRoomError when the
    // engine cannot be made.
    virtual MediaLocalParticipant &local() = 0;

    // --- Remote media: what this computer receives and how loud

    virtual QCoro::Task<> setSubscribed(QString sid, bool subscribed) = 0;
    // The frames of the video track with this sid, local or received, as
    // they are now; none when no such track is there. Views look a track up
    // each time rather than keeping it, since a track received again comes
    // as a new object under the same sid.
    QPointer<MediaVideoTrack> videoTrack(const QString &sid) const;
    // The playback volume of a received audio track, 1 being normal.
    virtual void setVolume(const QString &sid, double volume) = 0;

    // --- Audio devices the room can use, and the ones it uses; the empty id
    // is the system default. A choice takes effect when the device is next
    // opened.

    virtual QList<DeviceOption> audioInputDevices() const = 0;
    virtual QList<DeviceOption> audioOutputDevices() const = 0;
    virtual QString audioInputDevice() const = 0;
    virtual QString audioOutputDevice() const = 0;
    virtual void setAudioInputDevice(const QString &id) = 0;
    virtual void setAudioOutputDevice(const QString &id) = 0;

signals:
    void connectionStateChanged(MediaConnectionState state, MediaConnectionState previous);
    // The end of a connection, with the server's cause; none when this
    // computer left or the server gave no reason. Comes together with the
    // Disconnected state, in either order.
    void disconnected(std::optional<MediaDisconnectCause> cause);
    void roomMetadataChanged(const QString &metadata);
    void participantConnected(const QString &identity);
    // A remote participant that joined after this computer can now receive
    // data: what it missed can be told to it from here on.
    void participantActive(const QString &identity);
    void participantDisconnected(const QString &identity);
    // Of any participant, the local one included, as the four below.
    void participantMetadataChanged(const QString &identity);
    void connectionQualityChanged(const QString &identity, MediaConnectionQuality quality);
    void activeSpeakersChanged(const QStringList &identities);
    void trackPublished(const QString &identity, const QString &sid);
    void trackUnpublished(const QString &identity, const QString &sid);
    void trackMutedChanged(const QString &identity, const QString &sid, bool muted);
    // A remote track this computer now receives.
    void trackSubscribed(const QString &identity, const QString &sid);
    // A video track's picture size became known or changed.
    void trackDimensionsChanged(const QString &identity, const QString &sid, QSize size);
    void dataReceived(const MediaDataMessage &message);
    // The local microphone or camera stopped working during the call (it
    // vanished or misbehaved); the room has turned it off.
    void localDeviceFailed(MediaTrackSource source, const QString &reason);

protected:
    // Hands an event to observers on a later turn of the event loop, after
    // the events posted before it. It is dropped if a new session has begun
    // by then, so nothing of a connection that ended reaches observers.
    void post(std::function<void()> event);
    // Moves to the state and reports the change; staying put reports nothing.
    void setState(MediaConnectionState state);
    // Moves to the state without a report, for a connect that fails quietly.
    void setStateUnreported(MediaConnectionState state) { m_state = state; }
    // Begins a new session, dropping the events still on their way, and
    // gives its number.
    quint64 nextSession() { return ++m_session; }
    quint64 currentSession() const { return m_session; }

private:
    MediaConnectionState m_state = MediaConnectionState::disconnected;
    quint64 m_session = 0;
};
