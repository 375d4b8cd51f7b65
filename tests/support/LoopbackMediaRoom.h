#pragma once

#include "platform/devices/DeviceSource.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomOptions.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <map>
#include <set>

class LocalMedia;
class LoopbackMediaHub;

// One computer's media room on a LoopbackMediaHub. The identity and name it
// joins with come from the connect call: the hub cannot read the service's
// tokens, it only records them. It carries no sound and no pictures but the
// frames pushed into its video tracks. Its devices are those of the computer
// it stands for; it opens only devices that computer has. Given the
// computer's local media, it really opens them: its camera track carries the
// camera's frames, and its microphone is heard, through the hub, in the
// playout of every other such room of the call. It is its own local
// participant.
class LoopbackMediaRoom : public MediaRoom, public MediaLocalParticipant
{
    Q_OBJECT

public:
    // devices: the computer's devices, which must outlive the room; none
    // gives the room a computer of its own with one default microphone,
    // speaker and camera.
    explicit LoopbackMediaRoom(LoopbackMediaHub *hub, DeviceSource *devices = nullptr, QObject *parent = nullptr);
    // On the devices of that local media, which must outlive the room. Of the
    // options, a room that encodes nothing honours how the microphone is
    // processed.
    LoopbackMediaRoom(LoopbackMediaHub *hub, LocalMedia &media, MediaRoomOptions options = {},
                      QObject *parent = nullptr);
    // Leaves the call, as a closed application would.
    ~LoopbackMediaRoom() override;

    QCoro::Task<> connectToRoom(QString url, QString token) override;
    QCoro::Task<> disconnectFromRoom() override;
    QString metadata() const override;

    std::optional<MediaParticipant> localParticipant() const override;
    QList<MediaParticipant> remoteParticipants() const override;
    QStringList activeSpeakers() const override;
    // The hub hands its news over at once; a test says when the room stands
    // for one still reading a burst.
    bool hasNewsWaiting() const override { return m_hasNewsWaiting; }
    void setHasNewsWaiting(bool waiting) { m_hasNewsWaiting = waiting; }

    MediaLocalParticipant &local() override { return *this; }
    QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
    QCoro::Task<> setCameraEnabled(bool enabled, MediaCameraCapture capture) override;
    QCoro::Task<MediaTrackPublication> publishVideoTrack(QPointer<MediaVideoTrack> track,
                                                         MediaVideoPublishOptions options) override;
    QCoro::Task<> unpublishTrack(QString sid) override;
    QCoro::Task<> publishData(QByteArray payload, QString topic, bool reliable) override;

    QCoro::Task<> setSubscribed(QString sid, bool subscribed) override;
    void setVolume(const QString &sid, double volume) override;
    // What a pushed track was published with; none for other sids.
    std::optional<MediaVideoPublishOptions> publishOptions(const QString &sid) const;

    QList<DeviceOption> audioInputDevices() const override { return m_devices->audioInputs(); }
    QList<DeviceOption> audioOutputDevices() const override { return m_devices->audioOutputs(); }
    QString audioInputDevice() const override { return m_audioInput; }
    QString audioOutputDevice() const override { return m_audioOutput; }
    void setAudioInputDevice(const QString &id) override { m_audioInput = id; }
    void setAudioOutputDevice(const QString &id) override;

    // The computer whose devices the room uses.
    DeviceSource *devices() const { return m_devices; }
    // A microphone or camera that is there fails to open the next count
    // times it is turned on, as a device held by another program would.
    void failNextEnables(MediaTrackSource source, int count);
    // A microphone or camera turned on while held opens only once it is
    // released, as a device slow to start would.
    void holdEnables(MediaTrackSource source);
    void releaseEnables(MediaTrackSource source);
    // How many times the microphone or camera was turned on, held ones
    // included.
    int turnOns(MediaTrackSource source) const;
    // The capture the camera was last turned on with.
    MediaCameraCapture cameraCapture() const { return m_cameraCapture; }

signals:
    void enablesReleased();

private:
    friend class LoopbackMediaHub;

    void endedByServer(MediaDisconnectCause cause, bool causeFirst);
    // Goes back to Disconnected after a refusal, reporting it as the hub says.
    void refuseConnect();

    bool isInCall() const
    {
        return (connectionState() == MediaConnectionState::connected
                || connectionState() == MediaConnectionState::reconnecting)
            && m_hub;
    }
    void requireCall() const;
    void openDevice(MediaTrackSource source, const QString &id);
    QCoro::Task<> waitWhileHeld(MediaTrackSource source);
    void switchLocal(MediaTrackSource source, bool enabled);
    std::optional<MediaTrackPublication> ownTrack(MediaTrackSource source) const;
    std::optional<MediaParticipant> remoteOwnerOf(const QString &sid) const;
    MediaParticipant asSeenHere(MediaParticipant participant, bool isLocal) const;
    void endSession();
    // With local media: what the room opened of it, and the received audio
    // it plays.
    QCoro::Task<> openLocalMicrophone();
    QCoro::Task<> openLocalCamera(MediaCameraCapture capture);
    void relayMicrophone(const QString &sid);
    // The local media closed a device this room used.
    void deviceStopped(MediaTrackSource source, bool &used, const QString &reason);
    void playReceivedAudio(const QString &identity, const QString &sid);
    void stopPlaying(const QString &sid);
    void closeLocalMedia();

    QPointer<LoopbackMediaHub> m_hub;
    QString m_roomId;
    QString m_identity;
    QSet<QString> m_unsubscribed;
    QHash<QString, double> m_volumes;
    QHash<QString, MediaVideoPublishOptions> m_publishOptions;
    QPointer<MediaVideoTrack> m_cameraTrack;
    MediaCameraCapture m_cameraCapture;
    std::map<MediaTrackSource, int> m_failingEnables;
    std::set<MediaTrackSource> m_heldEnables;
    std::map<MediaTrackSource, int> m_turnOns;
    DeviceSource *m_devices = nullptr;
    QString m_audioInput;
    QString m_audioOutput;
    QPointer<LocalMedia> m_media;
    MediaRoomOptions::AudioCapture m_microphoneProcessing;
    bool m_usesCamera = false;
    bool m_usesMicrophone = false;
    int m_microphoneConsumer = 0;
    QSet<QString> m_playing; // sids of received audio in the local playout
    bool m_hasNewsWaiting = false;
};
