#pragma once

#include "platform/localmedia/AudioLevel.h"
#include "platform/localmedia/GstRef.h"
#include "platform/localmedia/PlayoutPlacement.h"
#include "platform/localmedia/SoundContinuation.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class MediaPipeline;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// The playout: received audio streams, each at its own volume, mixed and
// played on one output, through the echo probe the microphone's canceller
// listens to. Runs from creation to destruction, silence included.
class SpeakerMixer : public QObject
{
    Q_OBJECT

public:
    // sink: the launch line of the output; device: the output's name, where
    // it is given once the playout is ready (MediaPipeline). Throws
    // MediaRoomError when the pipeline cannot be built; it opens the output in
    // the background, and failing to comes as failed().
    explicit SpeakerMixer(const QString &sink, const QString &device = {});
    ~SpeakerMixer() override;

    // The echo probe's name, unique in the process. A canceller finds the
    // probe only once the playout plays.
    const QString &echoProbe() const { return m_echoProbe; }
    bool isPlaying() const { return m_isPlaying; }
    // Settled once it plays or fails, or when it goes.
    bool isSettled() const { return m_isSettled; }

    void addStream(const QString &key);
    void removeStream(const QString &key);
    bool hasStreams() const;
    // From any thread, as the sound arrives, a stream's pushes one at a time;
    // dropped for an unknown key, and beyond a short backlog. dueIn: how long
    // after now the stream wants it played, when the stream keeps time
    // (PlayoutPlacement).
    void push(const QString &key, const QByteArray &pcm, std::optional<std::chrono::nanoseconds> dueIn);
    // 0 silences the stream.
    void setGain(const QString &key, double gain);

    double level(const QString &key) const;
    double level() const { return m_mixLevel->rms(); }

    // Sound that came after its place had passed and was cut or dropped, and
    // silence left between chunks of a stream (a stream that ran dry, or
    // sound missing before a chunk), in samples, over every stream so far.
    quint64 lateSamples() const { return m_lateSamples.load(); }
    quint64 gapSamples() const { return m_gapSamples.load(); }
    // Sound played in place of a stream's that had not come in time for the
    // mix, in samples, over every stream so far.
    quint64 continuedSamples() const { return m_continuedSamples.load(); }

signals:
    // On the main thread, once; last thing before it goes at the latest.
    void settled();
    // On the main thread, once.
    void failed(const QString &reason);

private:
    struct Stream
    {
        // Floating until attached to the mix, the pipeline's alone after: held
        // past a pipeline that stops in the background, they let GStreamer
        // 1.22's mixer read a freed pad.
        GstElement *source = nullptr;
        GstElement *volume = nullptr;
        GstRef<GstPad> mixerPad; // none until attached
        std::shared_ptr<AudioLevel> level;
        // The stream's pushes and the mix's stand-ins for its late sound take
        // turns at where its sound goes.
        std::mutex placing;
        PlayoutPlacement placement;
        SoundContinuation continuation;
    };

    // What the mix's thread reaches the playout through: it may run on while
    // the pipeline stops in the background after the playout is gone.
    struct MixWatch
    {
        std::mutex mutex;
        SpeakerMixer *playout = nullptr;
    };

    void settle();
    void watchTheMix();
    void attach(Stream &stream);
    void discard(Stream &stream);
    void tearDown(Stream &stream);
    void continueStreamsRunningDry(quint64 mixedUntil);
    void continueStream(Stream &stream, quint64 until);
    static void pushChunk(Stream &stream, const QByteArray &pcm, quint64 start, bool isDiscontinuous);

    QString m_echoProbe;
    std::shared_ptr<AudioLevel> m_mixLevel;
    // Guards m_streams, which only adding and removing a stream changes:
    // pushes and reads of levels and gains only read it, and so never wait
    // for each other; the decoding thread that pushes must not wait for a
    // reader that ordinary work has put aside.
    mutable QReadWriteLock m_streamsLock;
    QHash<QString, std::shared_ptr<Stream>> m_streams;
    std::atomic<quint64> m_lateSamples = 0;
    std::atomic<quint64> m_gapSamples = 0;
    std::atomic<quint64> m_continuedSamples = 0;
    std::shared_ptr<MixWatch> m_mixWatch;
    bool m_isPlaying = false;
    bool m_isSettled = false;
    std::unique_ptr<MediaPipeline> m_pipeline; // last: it stops first
};
