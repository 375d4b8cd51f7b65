#pragma once

#include "platform/localmedia/AudioLevel.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class MediaPipeline;
typedef struct _GstElement GstElement;

// The playout: received audio streams, each at its own volume, mixed and
// played on one output, through the echo probe the microphone's canceller
// listens to. Runs from creation to destruction, silence included.
class SpeakerMixer : public QObject
{
    Q_OBJECT

public:
    // sink: the launch line of the output. Throws MediaRoomError when the
    // pipeline cannot be built or started.
    explicit SpeakerMixer(const QString &sink);
    ~SpeakerMixer() override;

    // The echo probe's name, unique in the process.
    const QString &echoProbe() const { return m_echoProbe; }

    void addStream(const QString &key);
    void removeStream(const QString &key);
    bool hasStreams() const;
    // From any thread, as the sound arrives; dropped for an unknown key, and
    // beyond a short backlog.
    void push(const QString &key, const QByteArray &pcm);
    // 0 silences the stream.
    void setGain(const QString &key, double gain);

    double level(const QString &key) const;
    double level() const { return m_mixLevel.rms(); }

signals:
    // On the main thread, once.
    void failed(const QString &reason);

private:
    struct Stream
    {
        GstElement *source = nullptr;
        GstElement *volume = nullptr;
        struct _GstPad *mixerPad = nullptr;
        std::unique_ptr<AudioLevel> level;
        // The running time, in nanoseconds, at which the sound pushed so far
        // ends; behind now once the stream fell silent.
        quint64 playsUntil = 0;
    };

    void tearDown(Stream &stream);

    QString m_echoProbe;
    AudioLevel m_mixLevel;
    mutable QMutex m_mutex; // guards m_streams against pushes and level reads from other threads
    QHash<QString, std::shared_ptr<Stream>> m_streams;
    std::unique_ptr<MediaPipeline> m_pipeline; // last: it stops first
};
