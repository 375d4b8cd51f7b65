#pragma once

#include "platform/mediaroom/MediaRoomOptions.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MediaPipeline;

// Whoever takes the processed microphone audio: called on the capture thread,
// added and removed on the main thread. Outlives any one opened microphone.
class MicrophoneConsumers
{
public:
    using Consumer = std::function<void(const QByteArray &pcm)>;

    int add(Consumer consumer);
    // Waits for a call of that consumer under way, so it never runs after.
    void remove(int handle);
    void setMuted(bool muted) { m_muted.store(muted); }
    // Nothing while muted.
    void deliver(const QByteArray &pcm);

private:
    QMutex m_mutex; // guards the two below, and is held while consumers run
    QMap<int, Consumer> m_consumers;
    int m_lastHandle = 0;
    std::atomic<bool> m_muted = false;
};

// One opened microphone: its source through the voice processing asked for
// (echo cancellation against what the echo probe of that name hears played,
// gain control, noise suppression, a high-pass filter) to 48 kHz mono PCM for
// the consumers. It opens and stops in the background, as the sound server
// may keep it waiting.
class MicrophoneCapture : public QObject
{
    Q_OBJECT

public:
    // source: the launch line of the device's source; echoProbe: the name of
    // the playout's echo probe, empty when nothing is played; openingBound:
    // how long it may take to play before it counts as failed. Throws
    // MediaRoomError when the pipeline cannot be built.
    MicrophoneCapture(const QString &source, const QString &echoProbe, const MediaRoomOptions::AudioCapture &processing,
                      std::shared_ptr<MicrophoneConsumers> consumers, std::chrono::milliseconds openingBound);
    ~MicrophoneCapture() override;

    // Settled once it plays, or failed, or took too long, or was closed.
    bool isSettled() const { return m_isSettled; }
    // Why it did not open; empty once it plays.
    const QString &failure() const { return m_failure; }
    // Stops it and deletes it on a later turn; settles an opening one first.
    void close();

signals:
    // On the main thread, once.
    void settled();
    // On the main thread, once, for a failure after it settled.
    void failed(const QString &reason);

private:
    void settle(const QString &failure);

    QTimer m_openingBound;
    bool m_isSettled = false;
    QString m_failure;
    std::unique_ptr<MediaPipeline> m_pipeline; // last: it stops first
};
