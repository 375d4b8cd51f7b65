/*
 * Stands in for an engine's media room and passes calls on to it once it exists. Joining,
 * subscribing and local() go through engineRoom(), which builds what is missing and hands back the
 * same room after that. Reads, leaving and volume changes never build anything: without m_room
 * they answer from a default, the device source or the stored choices. The inner room's signals
 * are emitted again from this one, so observers connect here once and need not know when the
 * engine appears.
 */
#include "platform/mediaengine/DeferredMediaRoom.h"

#include "platform/devices/DeviceSource.h"

// The operations of a call read this room only before their first
// suspension, to find the engine's room; they await that room's own task,
// which outlives nothing it should not.

DeferredMediaRoom::DeferredMediaRoom(EngineMaker makeEngine, MediaRoomOptions options, DeviceSource &devices,
                                     QObject *parent)
    : MediaRoom(parent)
    , m_makeEngine(std::move(makeEngine))
    , m_options(std::move(options))
    , m_devices(devices)
{
}

// Engine and room are kept separately: when m_makeEngine throws, both pointers stay null and the
// next call starts over; when only makeRoom throws, the engine stays and just the room is tried
// again.
MediaRoom &DeferredMediaRoom::engineRoom()
{
    if (!m_room) {
        if (!m_engine) {
            m_engine = m_makeEngine();
        }
        m_room = m_engine->makeRoom(m_options);
        // Devices chosen before now were only stored, so they are handed over here, before the
        // caller can start a join on the new room.
        m_room->setAudioInputDevice(m_audioInput);
        m_room->setAudioOutputDevice(m_audioOutput);
        // Done once per room and before any operation runs on it: later, early reports would be
        // lost; twice, observers would get each report double.
        relaySignalsOf(*m_room);
    }
    return *m_room;
}

// The inner room has already queued and filtered its reports by session, so they are passed
// straight on, not through post() again. A signal added to MediaRoom needs its line here to reach
// observers.
void DeferredMediaRoom::relaySignalsOf(MediaRoom &room)
{
    connect(&room, &MediaRoom::connectionStateChanged, this, &MediaRoom::connectionStateChanged);
    connect(&room, &MediaRoom::disconnected, this, &MediaRoom::disconnected);
    connect(&room, &MediaRoom::roomMetadataChanged, this, &MediaRoom::roomMetadataChanged);
    connect(&room, &MediaRoom::participantConnected, this, &MediaRoom::participantConnected);
    connect(&room, &MediaRoom::participantActive, this, &MediaRoom::participantActive);
    connect(&room, &MediaRoom::participantDisconnected, this, &MediaRoom::participantDisconnected);
    connect(&room, &MediaRoom::participantMetadataChanged, this, &MediaRoom::participantMetadataChanged);
    connect(&room, &MediaRoom::connectionQualityChanged, this, &MediaRoom::connectionQualityChanged);
    connect(&room, &MediaRoom::activeSpeakersChanged, this, &MediaRoom::activeSpeakersChanged);
    connect(&room, &MediaRoom::trackPublished, this, &MediaRoom::trackPublished);
    connect(&room, &MediaRoom::trackUnpublished, this, &MediaRoom::trackUnpublished);
    connect(&room, &MediaRoom::trackMutedChanged, this, &MediaRoom::trackMutedChanged);
    connect(&room, &MediaRoom::trackSubscribed, this, &MediaRoom::trackSubscribed);
    connect(&room, &MediaRoom::trackDimensionsChanged, this, &MediaRoom::trackDimensionsChanged);
    connect(&room, &MediaRoom::dataReceived, this, &MediaRoom::dataReceived);
    connect(&room, &MediaRoom::localDeviceFailed, this, &MediaRoom::localDeviceFailed);
}

// This room's own inherited state is never moved, so the base's version would read disconnected
// even during a call.
MediaConnectionState DeferredMediaRoom::connectionState() const
{
    return m_room ? m_room->connectionState() : MediaConnectionState::disconnected;
}

QCoro::Task<> DeferredMediaRoom::connectToRoom(QString url, QString token)
{
    // engineRoom() runs inside the coroutine, so its MediaRoomError reaches the caller on awaiting
    // the task, not at the call itself.
    QCoro::Task<> connecting = engineRoom().connectToRoom(std::move(url), std::move(token));
    co_await std::move(connecting);
}

QCoro::Task<> DeferredMediaRoom::disconnectFromRoom()
{
    if (!m_room) {
        co_return; // never in a call
    }
    QCoro::Task<> leaving = m_room->disconnectFromRoom();
    co_await std::move(leaving);
}

QString DeferredMediaRoom::metadata() const
{
    return m_room ? m_room->metadata() : QString();
}

std::optional<MediaParticipant> DeferredMediaRoom::localParticipant() const
{
    return m_room ? m_room->localParticipant() : std::nullopt;
}

QList<MediaParticipant> DeferredMediaRoom::remoteParticipants() const
{
    return m_room ? m_room->remoteParticipants() : QList<MediaParticipant>();
}

QStringList DeferredMediaRoom::activeSpeakers() const
{
    return m_room ? m_room->activeSpeakers() : QStringList();
}

bool DeferredMediaRoom::hasNewsWaiting() const
{
    return m_room && m_room->hasNewsWaiting();
}

QCoro::Task<> DeferredMediaRoom::setSubscribed(QString sid, bool subscribed)
{
    QCoro::Task<> switching = engineRoom().setSubscribed(std::move(sid), subscribed);
    co_await std::move(switching);
}

void DeferredMediaRoom::setVolume(const QString &sid, double volume)
{
    // Without the engine's room nothing is received to play at any volume.
    if (m_room) {
        m_room->setVolume(sid, volume);
    }
}

// Listing devices before the first call asks the source, so it does not make the engine.
QList<DeviceOption> DeferredMediaRoom::audioInputDevices() const
{
    return m_room ? m_room->audioInputDevices() : m_devices.audioInputs();
}

QList<DeviceOption> DeferredMediaRoom::audioOutputDevices() const
{
    return m_room ? m_room->audioOutputDevices() : m_devices.audioOutputs();
}

QString DeferredMediaRoom::audioInputDevice() const
{
    return m_room ? m_room->audioInputDevice() : m_audioInput;
}

QString DeferredMediaRoom::audioOutputDevice() const
{
    return m_room ? m_room->audioOutputDevice() : m_audioOutput;
}

// The id is stored in either case; without a room it waits for engineRoom() to apply it.
void DeferredMediaRoom::setAudioInputDevice(const QString &id)
{
    m_audioInput = id;
    if (m_room) {
        m_room->setAudioInputDevice(id);
    }
}

void DeferredMediaRoom::setAudioOutputDevice(const QString &id)
{
    m_audioOutput = id;
    if (m_room) {
        m_room->setAudioOutputDevice(id);
    }
}
