#include "platform/localmedia/LocalMedia.h"

#include "platform/devices/DeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/CameraCapture.h"
#include "platform/localmedia/MicrophoneCapture.h"
#include "platform/localmedia/SpeakerMixer.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

constexpr QSize kDefaultCameraSize {1280, 720};
constexpr int kDefaultFrameRate = 30;

// Device ids are Qt's, percent-encoded to text; GStreamer's elements take the
// system's own names, quoted for the launch line.
QString systemName(const QString &id)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(id.toLatin1()));
}

QString quotedSystemName(const QString &id)
{
    QString name = systemName(id);
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Resumes once the sender settles, or after the bound. The wake-up comes
// from a timer of the wait's own on a later turn: one the sender queued would
// go with the sender when it is closed and freed first, and leave this wait,
// and whoever awaits it, pending for good.
template<typename Sender>
QCoro::Task<> settledOrBound(Sender *sender, void (Sender::*settled)(), std::chrono::milliseconds bound)
{
    QTimer waking;
    waking.setSingleShot(true);
    QObject::connect(sender, settled, &waking, [&waking] { waking.start(0); });
    waking.start(bound);
    co_await waking;
}

} // namespace

LocalMedia::LocalMedia(DeviceSource &devices, QObject *parent)
    : QObject(parent)
    , m_devices(devices)
    , m_microphoneConsumers(std::make_shared<MicrophoneConsumers>())
{
}

LocalMedia::~LocalMedia()
{
    // The microphone first: its canceller listens to the playout's probe.
    closeMicrophone();
    stopCamera();
    closePlayout();
}

QList<DeviceOption> LocalMedia::audioInputDevices() const
{
    return m_devices.audioInputs();
}

QList<DeviceOption> LocalMedia::audioOutputDevices() const
{
    return m_devices.audioOutputs();
}

QList<DeviceOption> LocalMedia::cameras() const
{
    return m_devices.cameras();
}

void LocalMedia::replaceSourceForTests(const QString &deviceId, const QString &launchLine)
{
    m_replacedSources.insert(deviceId, launchLine);
}

LocalMedia::Opened LocalMedia::resolve(const QList<DeviceOption> &present, const QString &id, const QString &kind) const
{
    if (present.isEmpty()) {
        throw MediaRoomError(MediaRoomError::Kind::device, QStringLiteral("No %1 is connected").arg(kind));
    }
    auto chosen = std::find_if(present.cbegin(), present.cend(), [&id](const DeviceOption &device) {
        return id.isEmpty() ? device.isSystemDefault : device.id == id;
    });
    if (chosen == present.cend() && !id.isEmpty()) {
        throw MediaRoomError(MediaRoomError::Kind::device,
                             QStringLiteral("The %1 \"%2\" is not connected").arg(kind, id));
    }
    // No device marked as the default: the first one stands in.
    const DeviceOption device = chosen == present.cend() ? present.first() : *chosen;
    const auto replaced = m_replacedSources.constFind(device.id);
    if (replaced != m_replacedSources.cend()) {
        return Opened {device.id, *replaced, {}};
    }
    if (device.id == TestDeviceSource::kCameraId) {
        return Opened {device.id, TestDeviceSource::kCameraSource, {}};
    }
    if (device.id == TestDeviceSource::kMicrophoneId) {
        return Opened {device.id, QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.3"), {}};
    }
    if (device.id == TestDeviceSource::kSpeakerId) {
        return Opened {device.id, QStringLiteral("fakesink sync=true"), {}};
    }
    const QString name = quotedSystemName(device.id);
    if (kind == QLatin1String("camera")) {
        return Opened {device.id, QStringLiteral("v4l2src device=%1").arg(name), {}};
    }
    if (kind == QLatin1String("microphone")) {
        return Opened {device.id, QStringLiteral("pulsesrc device=%1").arg(name), {}};
    }
    return Opened {device.id, QStringLiteral("pulsesink"), systemName(device.id)};
}

// Whether the device is there to open already: the lists can only grow by
// the system's answer then, and opening need not wait for it.
bool LocalMedia::offers(const QList<DeviceOption> &present, const QString &id)
{
    return id.isEmpty()
        ? !present.isEmpty()
        : std::any_of(present.cbegin(), present.cend(), [&id](const DeviceOption &device) { return device.id == id; });
}

QCoro::Task<bool> LocalMedia::devicesListed(std::chrono::milliseconds bound)
{
    if (m_devices.isListed()) {
        co_return true;
    }
    // The source outlives this object, so waiting on it is safe; a report
    // that is not the first listing waits again, in what is left.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    DeviceSource *devices = &m_devices;
    while (!devices->isListed()) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            co_return false;
        }
        co_await qCoro(devices, &DeviceSource::devicesChanged, left);
    }
    co_return true;
}

// --- Camera

QCoro::Task<> LocalMedia::startCamera(MediaCameraCapture capture)
{
    stopCamera();
    const quint64 generation = m_cameraGeneration;
    const QPointer<LocalMedia> self = this;
    // g++ 12 cannot compile a co_await inside a condition.
    bool listed = offers(m_devices.cameras(), capture.deviceId);
    if (!listed) {
        listed = co_await devicesListed(m_cameraOpeningBound);
    }
    if (!self || m_cameraGeneration != generation) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled,
                             QStringLiteral("The camera was turned off while it opened"));
    }
    if (!listed) {
        throw MediaRoomError(MediaRoomError::Kind::device,
                             QStringLiteral("Could not open the camera: the system did not list its devices in time"));
    }
    const Opened device = resolve(m_devices.cameras(), capture.deviceId, QStringLiteral("camera"));
    const QSize size
        = capture.dimensions.isValid() && !capture.dimensions.isEmpty() ? capture.dimensions : kDefaultCameraSize;
    const int frameRate = capture.frameRate > 0 ? capture.frameRate : kDefaultFrameRate;
    m_camera = std::make_unique<CameraCapture>(device.launchLine, size, frameRate, m_cameraOpeningBound);
    CameraCapture *opening = m_camera.get();

    // A camera counts as open once it shows a frame; one that fails or shows
    // nothing in time is closed again. The wait always ends: turning the
    // camera off, or this object going, gives it up.
    co_await opening->settling();
    if (!self || m_cameraGeneration != generation) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled,
                             QStringLiteral("The camera was turned off while it opened"));
    }
    if (!opening->failure().isEmpty() || !opening->hasDelivered()) {
        const QString reason = opening->failure();
        stopCamera();
        throw MediaRoomError(MediaRoomError::Kind::device, QStringLiteral("Could not open the camera: %1").arg(reason));
    }
    connect(opening, &CameraCapture::failed, this, [this](const QString &reason) {
        stopCamera();
        emit cameraFailed(reason);
    });
}

void LocalMedia::stopCamera()
{
    ++m_cameraGeneration;
    if (m_camera) {
        m_camera.release()->close();
    }
}

MediaVideoTrack *LocalMedia::cameraTrack() const
{
    return m_camera && m_camera->hasDelivered() ? m_camera->track() : nullptr;
}

// --- Microphone

QCoro::Task<> LocalMedia::startMicrophone(MediaRoomOptions::AudioCapture processing)
{
    // Open on the chosen device already: nothing to do; on another one, the
    // choice changed since, and the microphone moves to it.
    if (m_microphone && m_openedInput == m_audioInput && m_openedProcessing == processing) {
        co_return;
    }
    closeMicrophone();
    const quint64 generation = m_microphoneGeneration;
    const QPointer<LocalMedia> self = this;
    bool listed = offers(m_devices.audioInputs(), m_audioInput);
    if (!listed) {
        listed = co_await devicesListed(m_microphoneOpeningBound);
    }
    if (!self || m_microphoneGeneration != generation) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled,
                             QStringLiteral("The microphone was turned off while it opened"));
    }
    if (!listed) {
        throw MediaRoomError(
            MediaRoomError::Kind::device,
            QStringLiteral("Could not open the microphone: the sound system did not list its devices in time"));
    }
    const Opened device = resolve(m_devices.audioInputs(), m_audioInput, QStringLiteral("microphone"));
    // The canceller listens to what is played and finds the playout's probe
    // only once the playout plays, so the playout opens first; without one
    // there is nothing to cancel.
    if (ensurePlayout() && !m_speakers->isSettled()) {
        co_await settledOrBound(m_speakers.get(), &SpeakerMixer::settled, m_microphoneOpeningBound);
        if (!self || m_microphoneGeneration != generation) {
            throw MediaRoomError(MediaRoomError::Kind::cancelled,
                                 QStringLiteral("The microphone was turned off while it opened"));
        }
        if (m_speakers && !m_speakers->isSettled()) {
            closePlayoutWhenIdle();
            throw MediaRoomError(
                MediaRoomError::Kind::device,
                QStringLiteral("Could not open the microphone: the sound system did not answer in time"));
        }
    }
    const QString echoProbe = m_speakers && m_speakers->isPlaying() ? m_speakers->echoProbe() : QString();
    try {
        m_microphone = std::make_unique<MicrophoneCapture>(device.launchLine, echoProbe, processing,
                                                           m_microphoneConsumers, m_microphoneOpeningBound);
    } catch (const MediaRoomError &error) {
        closePlayoutWhenIdle();
        throw MediaRoomError(error.kind(), QStringLiteral("Could not open the microphone: %1").arg(error.message()));
    }
    m_openedInput = m_audioInput;
    m_openedProcessing = processing;
    // It plays, fails, or runs out of time; turning it off, or this object
    // going, settles it too.
    MicrophoneCapture *opening = m_microphone.get();
    if (!opening->isSettled()) {
        co_await settledOrBound(opening, &MicrophoneCapture::settled, m_microphoneOpeningBound);
    }
    if (!self || m_microphoneGeneration != generation) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled,
                             QStringLiteral("The microphone was turned off while it opened"));
    }
    if (!opening->isSettled()) {
        stopMicrophone();
        throw MediaRoomError(MediaRoomError::Kind::device,
                             QStringLiteral("Could not open the microphone: the sound system did not answer in time"));
    }
    if (!opening->failure().isEmpty()) {
        const QString reason = opening->failure();
        stopMicrophone();
        throw MediaRoomError(MediaRoomError::Kind::device,
                             QStringLiteral("Could not open the microphone: %1").arg(reason));
    }
    connect(opening, &MicrophoneCapture::failed, this, [this](const QString &reason) {
        stopMicrophone();
        emit microphoneFailed(reason);
    });
}

void LocalMedia::stopMicrophone()
{
    closeMicrophone();
    closePlayoutWhenIdle();
}

void LocalMedia::closeMicrophone()
{
    ++m_microphoneGeneration;
    if (m_microphone) {
        m_microphone.release()->close();
    }
}

bool LocalMedia::isMicrophoneOpen() const
{
    return m_microphone != nullptr;
}

void LocalMedia::setMicrophoneMuted(bool muted)
{
    m_microphoneMuted = muted;
    m_microphoneConsumers->setMuted(muted);
}

int LocalMedia::addMicrophoneConsumer(AudioConsumer consumer)
{
    return m_microphoneConsumers->add(std::move(consumer));
}

void LocalMedia::removeMicrophoneConsumer(int handle)
{
    m_microphoneConsumers->remove(handle);
}

// --- Speakers

bool LocalMedia::ensurePlayout()
{
    if (m_speakers) {
        return true;
    }
    std::unique_ptr<SpeakerMixer> speakers;
    try {
        const Opened output = resolve(m_devices.audioOutputs(), m_audioOutput, QStringLiteral("speaker"));
        speakers = std::make_unique<SpeakerMixer>(output.launchLine, output.outputDevice);
        for (auto volume = m_volumes.cbegin(); volume != m_volumes.cend(); ++volume) {
            speakers->addStream(volume.key());
            speakers->setGain(volume.key(), m_deafened ? 0.0 : volume.value());
        }
    } catch (const MediaRoomError &error) {
        emit speakersFailed(QStringLiteral("Could not open the speaker: %1").arg(error.message()));
        return false;
    }
    // A microphone already open keeps the probe it listened to: it hears no
    // echo reference until it is opened again, which the next call does.
    connect(speakers.get(), &SpeakerMixer::failed, this, [this](const QString &reason) {
        closePlayout();
        emit speakersFailed(reason);
    });
    QMutexLocker lock(&m_speakersLock);
    m_speakers = std::move(speakers);
    return true;
}

void LocalMedia::closePlayout()
{
    std::unique_ptr<SpeakerMixer> closing;
    {
        QMutexLocker lock(&m_speakersLock);
        closing = std::move(m_speakers);
    }
}

void LocalMedia::closePlayoutWhenIdle()
{
    if (!m_microphone && m_volumes.isEmpty()) {
        closePlayout();
    }
}

void LocalMedia::addRemoteAudio(const QString &key)
{
    if (m_volumes.contains(key)) {
        return;
    }
    m_volumes.insert(key, 1.0);
    if (m_speakers) {
        m_speakers->addStream(key);
        m_speakers->setGain(key, m_deafened ? 0.0 : 1.0);
    } else {
        ensurePlayout();
    }
}

void LocalMedia::pushRemoteAudio(const QString &key, const QByteArray &pcm,
                                 std::optional<std::chrono::nanoseconds> dueIn)
{
    QMutexLocker lock(&m_speakersLock);
    if (m_speakers) {
        m_speakers->push(key, pcm, dueIn);
    }
}

void LocalMedia::setRemoteVolume(const QString &key, double volume)
{
    if (!m_volumes.contains(key)) {
        return;
    }
    m_volumes.insert(key, volume);
    if (m_speakers && !m_deafened) {
        m_speakers->setGain(key, volume);
    }
}

void LocalMedia::removeRemoteAudio(const QString &key)
{
    if (!m_volumes.remove(key)) {
        return;
    }
    if (m_speakers) {
        m_speakers->removeStream(key);
    }
    closePlayoutWhenIdle();
}

void LocalMedia::setDeafened(bool deafened)
{
    m_deafened = deafened;
    if (!m_speakers) {
        return;
    }
    for (auto volume = m_volumes.cbegin(); volume != m_volumes.cend(); ++volume) {
        m_speakers->setGain(volume.key(), deafened ? 0.0 : volume.value());
    }
}

double LocalMedia::playoutLevel(const QString &key) const
{
    return m_speakers ? m_speakers->level(key) : 0.0;
}

double LocalMedia::playoutLevel() const
{
    return m_speakers ? m_speakers->level() : 0.0;
}

LocalMedia::PlayoutShortfall LocalMedia::playoutShortfall() const
{
    return m_speakers
        ? PlayoutShortfall {m_speakers->lateSamples(), m_speakers->gapSamples(), m_speakers->continuedSamples()}
        : PlayoutShortfall {};
}
