#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include "platform/livekit/RedWrapping.h"

#include "platform/localmedia/GStreamerCallbacks.h"
#include "platform/localmedia/GStreamerToolkit.h"
#include "platform/localmedia/GstRefTraits.h"

#include <QByteArray>

#include <algorithm>
#include <memory>

namespace {

// How far back the copy in each RED packet reaches: the packet before, as
// in LiveKit's clients; with Opus' own repair data this rebuilds a loss of
// one packet exactly.
constexpr guint kCopyDistance = 1;

// The header extensions of the packet the encoder takes last: its streaming
// thread wraps it before it takes the next.
struct WrappedPacket
{
    guint16 seq = 0;
    guint8 payloadType = 0;
    guint16 extensionBits = 0;
    QByteArray extensionWords;
};

// Both of the encoder's pads' probes hold it, whichever goes last.
using SharedPacket = std::shared_ptr<WrappedPacket>;

GstPadProbeReturn noteWrapped(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    WrappedPacket &wrapped = *GStreamerToolkit::held<SharedPacket>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!buffer || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
        return GST_PAD_PROBE_OK;
    }
    wrapped.seq = gst_rtp_buffer_get_seq(&rtp);
    wrapped.payloadType = gst_rtp_buffer_get_payload_type(&rtp);
    gpointer extensions = nullptr;
    guint words = 0;
    wrapped.extensionWords.clear();
    if (gst_rtp_buffer_get_extension_data(&rtp, &wrapped.extensionBits, &extensions, &words)) {
        wrapped.extensionWords = QByteArray(static_cast<const char *>(extensions), qsizetype(words) * 4);
    }
    gst_rtp_buffer_unmap(&rtp);
    return GST_PAD_PROBE_OK;
}

// The RED packet again, with the header extensions of the packet it wraps.
GstBuffer *withExtensionsOf(GstBuffer *red, GstRTPBuffer &redRtp, const WrappedPacket &wrapped)
{
    const guint size = gst_rtp_buffer_get_payload_len(&redRtp);
    GstBuffer *packet = gst_rtp_buffer_new_allocate(size, 0, 0);
    gst_buffer_copy_into(packet, red, GstBufferCopyFlags(GST_BUFFER_COPY_METADATA), 0, gsize(-1));
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(packet, GST_MAP_WRITE, &rtp);
    gst_rtp_buffer_set_payload_type(&rtp, gst_rtp_buffer_get_payload_type(&redRtp));
    gst_rtp_buffer_set_seq(&rtp, gst_rtp_buffer_get_seq(&redRtp));
    gst_rtp_buffer_set_timestamp(&rtp, gst_rtp_buffer_get_timestamp(&redRtp));
    gst_rtp_buffer_set_ssrc(&rtp, gst_rtp_buffer_get_ssrc(&redRtp));
    gst_rtp_buffer_set_marker(&rtp, gst_rtp_buffer_get_marker(&redRtp));
    const auto *payload = static_cast<const guint8 *>(gst_rtp_buffer_get_payload(&redRtp));
    std::copy_n(payload, size, static_cast<guint8 *>(gst_rtp_buffer_get_payload(&rtp)));
    const auto words = guint16(wrapped.extensionWords.size() / 4);
    if (words > 0 && gst_rtp_buffer_set_extension_data(&rtp, wrapped.extensionBits, words)) {
        guint16 bits = 0;
        gpointer copied = nullptr;
        guint length = 0;
        gst_rtp_buffer_get_extension_data(&rtp, &bits, &copied, &length);
        std::copy_n(wrapped.extensionWords.constData(), wrapped.extensionWords.size(), static_cast<char *>(copied));
    }
    gst_rtp_buffer_unmap(&rtp);
    return packet;
}

GstPadProbeReturn keepExtensions(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    const WrappedPacket &wrapped = *GStreamerToolkit::held<SharedPacket>(data);
    GstBuffer *red = GST_PAD_PROBE_INFO_BUFFER(info);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!red || !gst_rtp_buffer_map(red, GST_MAP_READ, &rtp)) {
        return GST_PAD_PROBE_OK;
    }
    // A packet the encoder let through as it came keeps its own.
    if (gst_rtp_buffer_get_seq(&rtp) != wrapped.seq || gst_rtp_buffer_get_payload_type(&rtp) == wrapped.payloadType) {
        gst_rtp_buffer_unmap(&rtp);
        return GST_PAD_PROBE_OK;
    }
    GstBuffer *packet = withExtensionsOf(red, rtp, wrapped);
    gst_rtp_buffer_unmap(&rtp);
    gst_buffer_unref(red);
    GST_PAD_PROBE_INFO_DATA(info) = packet;
    return GST_PAD_PROBE_OK;
}

// The encoder's packets are watched from the first time it wraps them.
void keepExtensionsThrough(GstElement *encoder)
{
    const auto sink = GstRef<GstPad>::adopt(gst_element_get_static_pad(encoder, "sink"));
    const auto source = GstRef<GstPad>::adopt(gst_element_get_static_pad(encoder, "src"));
    if (!sink || !source) {
        return;
    }
    const auto wrapped = std::make_shared<WrappedPacket>();
    gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, noteWrapped, GStreamerToolkit::hold(wrapped),
                      GStreamerToolkit::release<SharedPacket>);
    gst_pad_add_probe(source.get(), GST_PAD_PROBE_TYPE_BUFFER, keepExtensions, GStreamerToolkit::hold(wrapped),
                      GStreamerToolkit::release<SharedPacket>);
}

constexpr const char *kWatched = "plendix-red-watched";

// webrtcbin sets the encoder's payload type from each negotiation, on its
// own thread: RED's where the m-line has it, none where the track goes as it
// came (every video, and sound the answer takes as plain Opus).
void carryCopiesWhileRed(GObject *encoder, GParamSpec *, gpointer)
{
    gint payloadType = 0;
    g_object_get(encoder, "pt", &payloadType, nullptr);
    const bool wraps = payloadType > 0;
    if (wraps && !g_object_get_data(encoder, kWatched)) {
        g_object_set_data(encoder, kWatched, GINT_TO_POINTER(1));
        keepExtensionsThrough(GST_ELEMENT(encoder));
    }
    g_object_set(encoder, "distance", wraps ? kCopyDistance : 0U, nullptr);
}

} // namespace

void sendRedCopiesThrough(GstElement *element)
{
    if (!GStreamerToolkit::isMadeBy(element, "rtpredenc")) {
        return;
    }
    g_signal_connect(element, "notify::pt", G_CALLBACK(carryCopiesWhileRed), nullptr);
    carryCopiesWhileRed(G_OBJECT(element), nullptr, nullptr);
}
