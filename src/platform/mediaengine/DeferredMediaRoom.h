#pragma once

#include "platform/mediaengine/MediaEngine.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomOptions.h"

#include <functional>
#include <memory>

class DeviceSource;

// The call engine's media room, made at start-up without its engine: the
// first operation of a call (a join, a device, the local participant, a
// subscription) makes the engine and the engine's room, and every operation
// goes to that room from then on; the local participant handed out is that
// room's own. Until then it is a room in no call that reads as empty, leaves
// nothing, lists the source's devices and keeps the ones chosen for the
// engine's room. An engine that cannot be made fails the operation that
// needed it with its MediaRoomError; the next one tries again.
class DeferredMediaRoom : public MediaRoom
{
    Q_OBJECT

public:
    using EngineMaker = std::function<std::unique_ptr<MediaEngine>()>;

    // devices must outlive the room.
    DeferredMediaRoom(EngineMaker makeEngine, MediaRoomOptions options, DeviceSource &devices,
                      QObject *parent = nullptr);

    // Whether the engine has been made.
    bool hasEngine() const { return m_engine != nullptr; }

    MediaConnectionState connectionState() const override;
    QCoro::Task<> connectToRoom(QString url, QString token) override;
    QCoro::Task<> disconnectFromRoom() override;
    QString metadata() const override;

    std::optional<MediaParticipant> localParticipant() const override;
    QList<MediaParticipant> remoteParticipants() const override;
    QStringList activeSpeakers() const override;
    bool hasNewsWaiting() const override;

    // The engine's room's, made first when there is none.
    MediaLocalParticipant &local() override { return engineRoom().local(); }

    QCoro::Task<> setSubscribed(QString sid, bool subscribed) override;
    void setVolume(const QString &sid, double volume) override;

    QList<DeviceOption> audioInputDevices() const override;
    QList<DeviceOption> audioOutputDevices() const override;
    QString audioInputDevice() const override;
    QString audioOutputDevice() const override;
    void setAudioInputDevice(const QString &id) override;
    void setAudioOutputDevice(const QString &id) override;

private:
    // The engine's room, made first when there is none; throws MediaRoomError
    // when the engine cannot be made.
    MediaRoom &engineRoom();
    void relaySignalsOf(MediaRoom &room);

    EngineMaker m_makeEngine;
    const MediaRoomOptions m_options;
    DeviceSource &m_devices;
    QString m_audioInput;
    QString m_audioOutput;
    // The room goes before the engine it plays through.
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<MediaRoom> m_room;
};
