// GStreamer before Qt: GLib's headers use the word Qt defines as a keyword.
#include <gst/gst.h>
#include <gst/video/video.h>

#include "platform/localmedia/GStreamerToolkit.h"

#include "platform/localmedia/GStreamerCallbacks.h"
#include "platform/localmedia/GstRefTraits.h"

#include "foundation/Log.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <algorithm>
#include <chrono>

namespace {

// Turns GStreamer's C calls into Qt values, log entries and MediaRoomError for the pipelines that
// share them. Both ways of linking pads run through one helper and differ only in the check they
// ask of GStreamer. Pictures cross in either direction without a pixel copy: a heap object keeps
// the giving side's memory alive, and the receiving side's cleanup callback frees it. Times cross
// by way of the element's clock and base time, directly on a monotonic system clock and otherwise
// by comparing how far a moment lies from now on both clocks.
QString linkedPadName(GstPad *pad)
{
    return pad ? QString::asprintf("%s:%s", GST_DEBUG_PAD_NAME(pad)) : QStringLiteral("no pad");
}

// A null pad counts as a refused link, so a failed pad lookup can be passed straight in and is
// logged as "no pad".
bool linkPads(GstPad *source, GstPad *sink, GstPadLinkCheck check, const QString &context)
{
    const GstPadLinkReturn result = source && sink ? gst_pad_link_full(source, sink, check) : GST_PAD_LINK_REFUSED;
    if (GST_PAD_LINK_FAILED(result)) {
        Log::write(Log::Category::call,
                   QStringLiteral("%1: %2 did not link to %3: %4")
                       .arg(context, linkedPadName(source), linkedPadName(sink),
                            QLatin1String(gst_pad_link_get_name(result))));
        return false;
    }
    return true;
}

// What an image made by imageOf() needs until its last copy goes: the mapping, and a reference
// that keeps the buffer alive for it.
struct MappedBuffer
{
    GstRef<GstBuffer> buffer;
    GstMapInfo map;
};

void releaseMapped(void *data)
{
    auto *mapped = static_cast<MappedBuffer *>(data);
    // Unmapping comes first, as deleting the struct may drop the buffer's last reference.
    gst_buffer_unmap(mapped->buffer.get(), &mapped->map);
    delete mapped;
}

} // namespace

void GStreamerToolkit::start(std::initializer_list<const char *> requiredElements)
{
    // GStreamer starts on the first call and answers the later ones at once;
    // the elements are looked for on every call, as each caller names its own.
    GError *error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        throw MediaRoomError(MediaRoomError::Kind::internal,
                             QStringLiteral("The media engine cannot start: %1").arg(takeErrorText(error)));
    }
    for (const char *element : requiredElements) {
        // Only the factory's presence matters; the reference found is given back at once.
        if (!GstRef<GstElementFactory>::adopt(gst_element_factory_find(element))) {
            throw MediaRoomError(MediaRoomError::Kind::internal,
                                 QStringLiteral("The media engine lacks GStreamer's %1: install "
                                                "gstreamer1.0-plugins-base, -good, -bad and gstreamer1.0-nice")
                                     .arg(QLatin1String(element)));
        }
    }
}

QString GStreamerToolkit::takeErrorText(GError *error)
{
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    // The text is copied before this frees it; a null error is left alone.
    g_clear_error(&error);
    return text;
}

QString GStreamerToolkit::takeText(char *text)
{
    // Null text gives an empty string, and g_free() ignores null.
    const QString copy = QString::fromUtf8(text);
    g_free(text);
    return copy;
}

QString GStreamerToolkit::textProperty(void *object, const char *name)
{
    gchar *text = nullptr;
    g_object_get(object, name, &text, nullptr);
    return takeText(text);
}

GStreamerToolkit::BusMessage GStreamerToolkit::readBusMessage(GstMessage *message)
{
    GstObject *source = GST_MESSAGE_SRC(message);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        return {BusMessage::Kind::error, QString::fromUtf8(GST_OBJECT_NAME(source)), takeErrorText(error)};
    }
    case GST_MESSAGE_EOS: return {BusMessage::Kind::endOfStream, {}, {}};
    case GST_MESSAGE_STATE_CHANGED: {
        GstState state = GST_STATE_NULL;
        gst_message_parse_state_changed(message, nullptr, &state, nullptr);
        // The pipeline is the only pipeline on its bus.
        if (GST_IS_PIPELINE(source) && state == GST_STATE_PLAYING) {
            return {BusMessage::Kind::pipelinePlaying, {}, {}};
        }
        // State changes of single elements, and the pipeline's other states, are reported as
        // other.
        return {};
    }
    default: return {};
    }
}

bool GStreamerToolkit::isMadeBy(GstElement *element, const char *factoryName)
{
    // The factory is only lent, so it is not released; an element may have none.
    GstElementFactory *factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0;
}

bool GStreamerToolkit::link(GstElement *source, GstElement *sink, const QString &context)
{
    if (gst_element_link(source, sink)) {
        return true;
    }
    Log::write(Log::Category::call,
               QStringLiteral("%1: %2 did not link to %3")
                   .arg(context, QString::fromUtf8(GST_OBJECT_NAME(source)), QString::fromUtf8(GST_OBJECT_NAME(sink))));
    return false;
}

bool GStreamerToolkit::link(GstPad *source, GstPad *sink, const QString &context)
{
    return linkPads(source, sink, GST_PAD_LINK_CHECK_DEFAULT, context);
}

bool GStreamerToolkit::linkUnchecked(GstPad *source, GstPad *sink, const QString &context)
{
    return linkPads(source, sink, GST_PAD_LINK_CHECK_NOTHING, context);
}

QImage GStreamerToolkit::imageOf(GstBuffer *buffer, QSize size, int stride)
{
    auto *mapped = new MappedBuffer {GstRef<GstBuffer>::ref(buffer), {}};
    if (!gst_buffer_map(buffer, &mapped->map, GST_MAP_READ)) {
        // Nothing was mapped, so the struct is deleted without releaseMapped(), which would unmap.
        delete mapped;
        return {};
    }
    // At 1280×720 a row needs at least 5120 bytes, and the buffer 5120 × 720 = 3,686,400. The row
    // test also refuses a negative stride before the cast to unsigned could turn it into a huge
    // number.
    if (size.isEmpty() || stride < size.width() * 4 || mapped->map.size < gsize(stride) * gsize(size.height())) {
        releaseMapped(mapped);
        return {};
    }
    // Built on const pixels, the image copies them before any change.
    const uchar *pixels = mapped->map.data;
    return QImage(pixels, size.width(), size.height(), stride, QImage::Format_RGB32, releaseMapped, mapped);
}

GstBuffer *GStreamerToolkit::bufferOf(const QImage &image)
{
    // The buffer holds a copy of the image, which shares its pixels.
    const gpointer copy = hold(image);
    // The pixels are read through the held copy. If the caller changes its own image later, that
    // image detaches and the buffer's pixels stay as they were.
    const QImage &pixels = held<QImage>(copy);
    const gsize bytes = gsize(pixels.sizeInBytes());
    GstBuffer *buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uchar *>(pixels.constBits()),
                                                    bytes, 0, bytes, copy, release<QImage>);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    // Rows may be padded, so their real length is stated rather than left to be worked out from
    // the width. The format below is stated too, not read from the image, which must already be
    // 32-bit RGB.
    gint strides[GST_VIDEO_MAX_PLANES] = {gint(pixels.bytesPerLine())};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGRx, guint(pixels.width()),
                                   guint(pixels.height()), 1, offsets, strides);
    return buffer;
}

namespace {

qint64 steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isSteady(GstClock *clock)
{
    // Only system clocks have the clock-type property read below; a sound device's clock, for one,
    // runs at a rate of its own.
    if (!GST_IS_SYSTEM_CLOCK(clock)) {
        return false;
    }
    GstClockType type = GST_CLOCK_TYPE_REALTIME;
    g_object_get(clock, "clock-type", &type, nullptr);
    return type == GST_CLOCK_TYPE_MONOTONIC;
}

} // namespace

std::optional<qint64> GStreamerToolkit::steadyTimeOf(GstElement *element, quint64 runningTime)
{
    GstClock *clock = gst_element_get_clock(element);
    if (!clock || !GST_CLOCK_TIME_IS_VALID(runningTime)) {
        // The clock came with a reference of its own, which has to be given back on this path too.
        if (clock) {
            gst_object_unref(clock);
        }
        return std::nullopt;
    }
    const GstClockTime clockTime = gst_element_get_base_time(element) + runningTime;
    // With base time 100 s and running time 2 s, the clock time is 102 s. If another clock now
    // reads 102.5 s, the moment is 0.5 s old, so a steady clock at 900 s gives 899.5 s. A moment
    // still ahead gives a negative age and lands after now.
    const qint64 steady
        = isSteady(clock) ? qint64(clockTime) : steadyNow() - GST_CLOCK_DIFF(clockTime, gst_clock_get_time(clock));
    gst_object_unref(clock);
    return steady;
}

std::optional<quint64> GStreamerToolkit::runningTimeOf(GstElement *element, qint64 steadyTime)
{
    GstClock *clock = gst_element_get_clock(element);
    if (!clock) {
        return std::nullopt;
    }
    // The same steps backwards: 899.5 s at a steady 900 s is 0.5 s ago, so a clock at 102.5 s
    // gives 102 s.
    const qint64 clockTime
        = isSteady(clock) ? steadyTime : qint64(gst_clock_get_time(clock)) - (steadyNow() - steadyTime);
    gst_object_unref(clock);
    // The subtraction is signed, so a moment before the base time becomes 0 instead of wrapping to
    // a huge unsigned time.
    return quint64(std::max<qint64>(clockTime - qint64(gst_element_get_base_time(element)), 0));
}
