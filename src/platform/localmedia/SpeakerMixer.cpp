// GStreamer before Qt: GLib's headers use the word Qt defines as a keyword.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "platform/localmedia/SpeakerMixer.h"

#include "platform/localmedia/AudioThreadPriority.h"
#include "platform/localmedia/GStreamerCallbacks.h"
#include "platform/localmedia/GStreamerToolkit.h"
#include "platform/localmedia/GstRefTraits.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/localmedia/MediaPipeline.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QMetaObject>
#include <QReadLocker>
#include <QWriteLocker>

#include <atomic>

namespace {

constexpr const char *kPcmCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";
// What is measured and what a stream may have waiting: a fifth and half a
// second of audio.
constexpr int kLevelWindow = LocalMedia::kSampleRate / 5;
constexpr guint64 kBacklogBytes = LocalMedia::kSampleRate * 2 / 2;

QString uniqueProbeName()
{
    static std::atomic<int> last = 0;
    return QStringLiteral("plendix_echo_probe_%1").arg(++last);
}

// A stream whose sound the mix would run out of within this is carried on
// to as far ahead, so that a decoder held up for a moment is not heard as a
// drop-out. Well inside what a stream keeps ahead of the mix (the lead and
// the output's latency), so that ordinary unevenness never calls for it.
constexpr quint64 kContinuedAhead = 20'000'000;

using SharedLevel = std::shared_ptr<AudioLevel>;

quint64 timeOf(quint64 samples)
{
    return gst_util_uint64_scale(samples, GST_SECOND, LocalMedia::kSampleRate);
}

quint64 samplesOf(quint64 time)
{
    return gst_util_uint64_scale(time, LocalMedia::kSampleRate, GST_SECOND);
}

GstPadProbeReturn measure(GstPad *, GstPadProbeInfo *info, gpointer level)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        GStreamerToolkit::held<SharedLevel>(level)->add(reinterpret_cast<const std::int16_t *>(map.data),
                                                        int(map.size / 2));
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

// The playout stops in the background and may still measure after the mixer
// is gone: the probe holds its level until the pad lets it go.
void watchLevel(GstElement *element, const std::shared_ptr<AudioLevel> &level)
{
    const auto pad = GstRef<GstPad>::adopt(gst_element_get_static_pad(element, "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &measure, GStreamerToolkit::hold(level),
                      GStreamerToolkit::release<SharedLevel>);
}

} // namespace

SpeakerMixer::SpeakerMixer(const QString &sink, const QString &device)
    : m_echoProbe(uniqueProbeName())
    , m_mixLevel(std::make_shared<AudioLevel>(kLevelWindow))
{
    // The silent source keeps the mix (and the echo probe) running at the
    // output's pace while nobody is heard.
    const QString line = QStringLiteral("audiotestsrc is-live=true wave=silence ! %1 ! audiomixer name=mix ! %1 ! "
                                        "identity name=mixed ! webrtcechoprobe name=%2 ! audioconvert ! "
                                        "audioresample ! %3")
                             .arg(QLatin1String(kPcmCaps), m_echoProbe,
                                  device.isEmpty() ? sink : sink + QStringLiteral(" name=output"));
    m_pipeline = std::make_unique<MediaPipeline>(line);
    m_pipeline->onFailure([this](const QString &reason) {
        settle();
        QMetaObject::invokeMethod(
            this, [this, reason] { emit failed(reason); }, Qt::QueuedConnection);
    });
    watchLevel(m_pipeline->element("mixed"), m_mixLevel);
    watchTheMix();
    // Opening the output may wait on the sound server; failing to comes as
    // a failure.
    m_pipeline->onPlaying([this] {
        AudioThreadPriority::raiseSoundServerThreads();
        m_isPlaying = true;
        for (const std::shared_ptr<Stream> &stream : std::as_const(m_streams)) {
            attach(*stream);
        }
        settle();
    });
    m_pipeline->raiseStreamingThreads();
    if (!device.isEmpty()) {
        m_pipeline->nameDeviceOnceReady("output", device);
    }
    m_pipeline->playInBackground();
}

SpeakerMixer::~SpeakerMixer()
{
    settle();
    {
        std::lock_guard lock(m_mixWatch->mutex);
        m_mixWatch->playout = nullptr;
    }
    // The attached streams' elements go with the pipeline.
    m_pipeline.reset();
    for (const std::shared_ptr<Stream> &stream : std::as_const(m_streams)) {
        discard(*stream);
    }
}

// After each stretch the mix puts out, the streams about to run dry are
// carried on before it mixes the next.
void SpeakerMixer::watchTheMix()
{
    using SharedWatch = std::shared_ptr<MixWatch>;
    m_mixWatch = std::make_shared<MixWatch>();
    m_mixWatch->playout = this;
    const auto mixed = [](GstPad *, GstPadProbeInfo *info, gpointer data) {
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || !GST_BUFFER_DURATION_IS_VALID(buffer)) {
            return GST_PAD_PROBE_OK;
        }
        const SharedWatch &watch = GStreamerToolkit::held<SharedWatch>(data);
        std::lock_guard lock(watch->mutex);
        if (watch->playout) {
            watch->playout->continueStreamsRunningDry(GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer));
        }
        return GST_PAD_PROBE_OK;
    };
    const auto pad = GstRef<GstPad>::adopt(gst_element_get_static_pad(m_pipeline->element("mix"), "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, mixed, GStreamerToolkit::hold(m_mixWatch),
                      GStreamerToolkit::release<SharedWatch>);
}

void SpeakerMixer::continueStreamsRunningDry(quint64 mixedUntil)
{
    QReadLocker lock(&m_streamsLock);
    for (const std::shared_ptr<Stream> &stream : std::as_const(m_streams)) {
        continueStream(*stream, mixedUntil);
    }
}

// Only a stream still playing, not one long dry (a talker gone quiet); and
// only until the stand-in has faded out, after which the stream runs dry and
// starts afresh when its sound comes.
void SpeakerMixer::continueStream(Stream &stream, quint64 mixedUntil)
{
    std::lock_guard lock(stream.placing);
    const quint64 playsUntil = stream.placement.playsUntil();
    const quint64 until = mixedUntil + kContinuedAhead;
    if (playsUntil < mixedUntil || playsUntil >= until || stream.continuation.hasFadedOut()
        || !stream.continuation.knowsTheSound()) {
        return;
    }
    const quint64 samples = samplesOf(until - playsUntil);
    if (samples == 0) {
        return;
    }
    QByteArray pcm(qsizetype(samples) * 2, Qt::Uninitialized);
    stream.continuation.fill(reinterpret_cast<qint16 *>(pcm.data()), qsizetype(samples));
    const quint64 start = stream.placement.continueFor(timeOf(samples));
    pushChunk(stream, pcm, start, false);
    m_continuedSamples += samples;
}

void SpeakerMixer::addStream(const QString &key)
{
    if (m_streams.contains(key)) {
        return;
    }
    auto stream = std::make_shared<Stream>();
    stream->level = std::make_shared<AudioLevel>(kLevelWindow);
    stream->source = gst_element_factory_make("appsrc", nullptr);
    stream->volume = gst_element_factory_make("volume", nullptr);
    if (!stream->source || !stream->volume) {
        discard(*stream);
        throw MediaRoomError(MediaRoomError::Kind::internal,
                             QStringLiteral("The media engine lacks its audio elements"));
    }
    const auto caps = GstRef<GstCaps>::adopt(gst_caps_from_string(kPcmCaps));
    // Live, stamped by push(); a bounded backlog that drops the newest beyond
    // it rather than block. It adds no latency and may be waited on for as
    // long as the mix likes: left to itself it says it may be waited on for
    // no time at all, less than the silent source's buffer, the mix can then
    // keep no latency and waits for every stream, and one stream's late
    // sound held all of the output back until the sound server ran dry.
    g_object_set(stream->source, "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", TRUE, "max-bytes",
                 kBacklogBytes, "block", FALSE, "leaky-type", GST_APP_LEAKY_TYPE_UPSTREAM, "min-latency", gint64(0),
                 "max-latency", gint64(-1), nullptr);
    watchLevel(stream->volume, stream->level);
    if (m_isPlaying) {
        attach(*stream);
    }
    QWriteLocker lock(&m_streamsLock);
    m_streams.insert(key, std::move(stream));
}

void SpeakerMixer::settle()
{
    if (!std::exchange(m_isSettled, true)) {
        emit settled();
    }
}

// Only once the output plays. A stream in the mix before would hold the mix
// back until it delivered, and the output waits for the mix to play; and a
// stream running before asks an output still opening, or one that failed to,
// for its formats, which the pulse sink answers by aborting the program when
// it is closed. Seen with GStreamer 1.22's pulsesink; the order stays right
// even once a closed sink answers a formats query.
void SpeakerMixer::attach(Stream &stream)
{
    gst_bin_add_many(GST_BIN(m_pipeline->bin()), stream.source, stream.volume, nullptr);
    const QString context = QStringLiteral("speakers");
    GStreamerToolkit::link(stream.source, stream.volume, context);
    stream.mixerPad = GstRef<GstPad>::adopt(gst_element_request_pad_simple(m_pipeline->element("mix"), "sink_%u"));
    const auto volumeOut = GstRef<GstPad>::adopt(gst_element_get_static_pad(stream.volume, "src"));
    // The formats are fixed on both sides; checking them would ask the output
    // downstream, which waits on a sound server that does not answer.
    GStreamerToolkit::linkUnchecked(volumeOut.get(), stream.mixerPad.get(), context);
    gst_element_sync_state_with_parent(stream.volume);
    gst_element_sync_state_with_parent(stream.source);
}

// A stream never attached owns its elements, whose floating references are
// taken here and given back.
void SpeakerMixer::discard(Stream &stream)
{
    if (!stream.mixerPad) {
        GstRef<GstElement>::sink(stream.source);
        GstRef<GstElement>::sink(stream.volume);
    }
}

void SpeakerMixer::removeStream(const QString &key)
{
    std::shared_ptr<Stream> stream;
    {
        QWriteLocker lock(&m_streamsLock);
        stream = m_streams.take(key);
    }
    if (stream) {
        tearDown(*stream);
    }
}

bool SpeakerMixer::hasStreams() const
{
    QReadLocker lock(&m_streamsLock);
    return !m_streams.isEmpty();
}

void SpeakerMixer::tearDown(Stream &stream)
{
    if (!stream.mixerPad) {
        discard(stream);
        return;
    }
    // The stream's thread may be waiting inside the mixer for room, for as
    // long as the output takes no sound; flushing its mixer pad sends it back
    // at once, so stopping the source waits for nothing.
    gst_pad_send_event(stream.mixerPad.get(), gst_event_new_flush_start());
    gst_element_set_state(stream.source, GST_STATE_NULL);
    gst_element_set_state(stream.volume, GST_STATE_NULL);
    gst_element_release_request_pad(m_pipeline->element("mix"), stream.mixerPad.get());
    gst_bin_remove_many(GST_BIN(m_pipeline->bin()), stream.source, stream.volume, nullptr);
}

void SpeakerMixer::push(const QString &key, const QByteArray &pcm, std::optional<std::chrono::nanoseconds> dueIn)
{
    QReadLocker lock(&m_streamsLock);
    const std::shared_ptr<Stream> stream = m_streams.value(key);
    const qsizetype samples = pcm.size() / 2;
    if (!stream || samples == 0) {
        return;
    }
    const GstClockTime now = gst_element_get_current_running_time(m_pipeline->bin());
    if (!GST_CLOCK_TIME_IS_VALID(now)) {
        return;
    }
    std::lock_guard placing(stream->placing);
    const quint64 playedUntil = stream->placement.playsUntil();
    const PlayoutPlacement::Chunk chunk = stream->placement.place(
        now, timeOf(quint64(samples)), dueIn ? std::optional<qint64>(dueIn->count()) : std::nullopt);
    const quint64 skipped = samplesOf(chunk.skip);
    if (!chunk.isPlayed || skipped >= quint64(samples)) {
        m_lateSamples += quint64(samples);
        return;
    }
    m_lateSamples += skipped;
    if (playedUntil != 0 && chunk.start > playedUntil) {
        m_gapSamples += samplesOf(chunk.start - playedUntil);
    }
    QByteArray played = pcm.sliced(qsizetype(skipped) * 2);
    auto *playedSamples = reinterpret_cast<qint16 *>(played.data());
    stream->continuation.crossfadeInto(playedSamples, played.size() / 2);
    stream->continuation.remember(playedSamples, played.size() / 2);
    pushChunk(*stream, played, chunk.start, chunk.isDiscontinuous);
}

void SpeakerMixer::pushChunk(Stream &stream, const QByteArray &pcm, quint64 start, bool isDiscontinuous)
{
    const auto samples = quint64(pcm.size() / 2);
    GstBuffer *buffer = gst_buffer_new_memdup(pcm.constData(), gsize(pcm.size()));
    // The mark makes the mixer place a chunk after a jump at once, instead of
    // waiting a second to believe it and dropping that second of speech.
    if (isDiscontinuous) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    }
    GST_BUFFER_PTS(buffer) = start;
    GST_BUFFER_DURATION(buffer) = timeOf(samples);
    gst_app_src_push_buffer(GST_APP_SRC(stream.source), buffer);
}

void SpeakerMixer::setGain(const QString &key, double gain)
{
    QReadLocker lock(&m_streamsLock);
    if (const std::shared_ptr<Stream> stream = m_streams.value(key)) {
        g_object_set(stream->volume, "volume", gain, nullptr);
    }
}

double SpeakerMixer::level(const QString &key) const
{
    QReadLocker lock(&m_streamsLock);
    const std::shared_ptr<Stream> stream = m_streams.value(key);
    return stream ? stream->level->rms() : 0.0;
}
