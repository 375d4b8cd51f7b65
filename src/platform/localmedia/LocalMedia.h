#pragma once

#include "platform/devices/DeviceOption.h"
#include "platform/mediaroom/MediaCameraCapture.h"
#include "platform/mediaroom/MediaRoomOptions.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CameraCapture;
class DeviceSource;
class MediaVideoTrack;
class MicrophoneCapture;
class MicrophoneConsumers;
class SpeakerMixer;

// The media of one computer: its camera, its microphone and its speakers, as
// GStreamer pipelines. Every media room of a call engine is given the one it
// uses. Lives on the main thread; device failures during a call come as
// signals, never as a blocked event loop.
//
// Audio in and out is 48 kHz, signed 16-bit little-endian, mono PCM.
class LocalMedia : public QObject
{
    Q_OBJECT

public:
    using AudioConsumer = std::function<void(const QByteArray &pcm)>;
    static constexpr int kSampleRate = 48000;

    // devices: what the computer offers (the test devices among them when
    // asked for); it must outlive this object.
    explicit LocalMedia(DeviceSource &devices, QObject *parent = nullptr);
    // Closes every device.
    ~LocalMedia() override;

    // --- Devices, as the source lists them now

    DeviceSource &devices() const { return m_devices; }

    QList<DeviceOption> audioInputDevices() const;
    QList<DeviceOption> audioOutputDevices() const;
    QList<DeviceOption> cameras() const;
    // The chosen device of each kind; empty is the system default. A choice
    // takes effect when the device is next opened.
    QString audioInputDevice() const { return m_audioInput; }
    QString audioOutputDevice() const { return m_audioOutput; }
    void setAudioInputDevice(const QString &id) { m_audioInput = id; }
    void setAudioOutputDevice(const QString &id) { m_audioOutput = id; }

    // Test seam: the device of that id opens this GStreamer launch line as its
    // source instead of its own (a source that ends, or one that fails).
    void replaceSourceForTests(const QString &deviceId, const QString &launchLine);

    // --- Camera

    // Opens the capture's camera (the default one for an empty id) at its size
    // and rate and returns once the first frame arrived. Throws MediaRoomError
    // when the device cannot be opened or delivers nothing.
    QCoro::Task<> startCamera(MediaCameraCapture capture);
    void stopCamera();
    // How long an opening camera may show nothing before it counts as one
    // that does not work. Tests on a loaded machine under the sanitizers wait
    // longer than a user would.
    void setCameraOpeningBound(std::chrono::milliseconds bound) { m_cameraOpeningBound = bound; }
    // Upright frames of the open camera, pushed on the capture thread so a
    // frame processor installed on it runs there; null while the camera is off.
    MediaVideoTrack *cameraTrack() const;

    // --- Microphone

    // Opens the chosen input through the voice processing asked for; open
    // already on another input or with other processing, opens again. Throws
    // MediaRoomError when it cannot be opened, or does not play within the
    // opening bound (a sound server that does not answer).
    QCoro::Task<> startMicrophone(MediaRoomOptions::AudioCapture processing = {});
    // How long the device lists may take to arrive, and an opening microphone
    // to play, before it counts as one that does not work.
    void setMicrophoneOpeningBound(std::chrono::milliseconds bound) { m_microphoneOpeningBound = bound; }
    void stopMicrophone();
    bool isMicrophoneOpen() const;
    // Muted, the device stays open and the consumers get nothing.
    void setMicrophoneMuted(bool muted);
    bool isMicrophoneMuted() const { return m_microphoneMuted; }
    // Consumers are called on the capture thread with each processed chunk.
    // Safe to add and remove from the main thread; once removed, a consumer is
    // no longer running and is never called again.
    int addMicrophoneConsumer(AudioConsumer consumer);
    void removeMicrophoneConsumer(int handle);

    // --- Speakers: received audio, mixed to the chosen output

    void addRemoteAudio(const QString &key);
    // From any thread; audio for a key not added is dropped. dueIn: how long
    // after now its stream wants it played, for a stream that keeps time;
    // lost sound the decoder concealed then takes its own place.
    void pushRemoteAudio(const QString &key, const QByteArray &pcm,
                         std::optional<std::chrono::nanoseconds> dueIn = std::nullopt);
    // 1 is normal.
    void setRemoteVolume(const QString &key, double volume);
    void removeRemoteAudio(const QString &key);
    void setDeafened(bool deafened);
    bool isDeafened() const { return m_deafened; }
    // The loudness of what was played lately (root mean square, 1 being full
    // scale): of one key after its volume, or of the whole mix.
    double playoutLevel(const QString &key) const;
    double playoutLevel() const;
    // Where received sound went missing at the playout, in samples, since it
    // opened: sound that came after its place had passed, and silence left
    // between the chunks of a stream, and the stand-in played for sound not
    // there in time for the mix. Read by the benchmarks.
    struct PlayoutShortfall
    {
        quint64 lateSamples = 0;
        quint64 gapSamples = 0;
        quint64 continuedSamples = 0;
    };
    PlayoutShortfall playoutShortfall() const;

signals:
    // The open device vanished or misbehaved; it is closed.
    void cameraFailed(const QString &reason);
    void microphoneFailed(const QString &reason);
    void speakersFailed(const QString &reason);

private:
    struct Opened
    {
        QString deviceId;
        QString launchLine; // the source part of the pipeline
        QString outputDevice; // a system output's name, given once the playout is ready
    };
    // The device an id stands for, and how to open it; throws when none is
    // connected under it.
    Opened resolve(const QList<DeviceOption> &present, const QString &id, const QString &kind) const;
    static bool offers(const QList<DeviceOption> &present, const QString &id);
    // Until the system has listed its devices, or for that long at the most;
    // whether it has.
    QCoro::Task<bool> devicesListed(std::chrono::milliseconds bound);
    void closeMicrophone();
    bool ensurePlayout();
    void closePlayout();
    void closePlayoutWhenIdle();

    DeviceSource &m_devices;
    QString m_audioInput;
    QString m_audioOutput;
    QHash<QString, QString> m_replacedSources;
    quint64 m_cameraGeneration = 0;
    std::chrono::milliseconds m_cameraOpeningBound {5000};
    std::chrono::milliseconds m_microphoneOpeningBound {10000};
    quint64 m_microphoneGeneration = 0;
    QString m_openedInput;
    MediaRoomOptions::AudioCapture m_openedProcessing;
    std::unique_ptr<CameraCapture> m_camera;
    // Shared with the capture threads, which may outlive an opened microphone.
    std::shared_ptr<MicrophoneConsumers> m_microphoneConsumers;
    std::unique_ptr<MicrophoneCapture> m_microphone;
    // Replaced on the main thread only; the lock keeps pushes from other
    // threads off a mixer that is going.
    mutable QMutex m_speakersLock;
    std::unique_ptr<SpeakerMixer> m_speakers;
    bool m_microphoneMuted = false;
    bool m_deafened = false;
    QHash<QString, double> m_volumes;
};
