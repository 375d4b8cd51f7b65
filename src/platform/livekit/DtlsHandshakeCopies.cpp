/*
 * Sends the opening records of a DTLS handshake a second time, so that losing one copy of a packet
 * need not cost a retransmission wait. sendTwiceThrough() puts a probe on the sink's pad, and for
 * each buffer the probe asks isHandshake() and, if it agrees, passes the bytes to the sink's own
 * ICE agent. A DTLS receiver can discard the duplicate by its record sequence number.
 */
#include <agent.h>
#include <gst/gst.h>

#include "platform/livekit/DtlsHandshakeCopies.h"

#include "platform/localmedia/GstRefTraits.h"

namespace {

constexpr std::uint8_t kSwitchToAgreedKeys = 20;
constexpr std::uint8_t kHandshake = 22;
// Content type, version and epoch, the record's first five bytes.
constexpr std::size_t kRecordStart = 5;

// Returns OK on both paths, so the original buffer goes on to the sink whether or not a copy was
// sent.
GstPadProbeReturn sendAgain(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return GST_PAD_PROBE_OK;
    }
    if (DtlsHandshakeCopies::isHandshake(map.data, map.size)) {
        const auto sink = GstRef<GstElement>::adopt(gst_pad_get_parent_element(pad));
        NiceAgent *agent = nullptr;
        guint stream = 0;
        guint component = 0;
        // The getter hands out a reference to the agent, which is dropped after sending. A null
        // agent means no copy.
        g_object_get(sink.get(), "agent", &agent, "stream", &stream, "component", &component, nullptr);
        if (agent) {
            nice_agent_send(agent, stream, component, guint(map.size), reinterpret_cast<const gchar *>(map.data));
            g_object_unref(agent);
        }
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

} // namespace

bool DtlsHandshakeCopies::isHandshake(const std::uint8_t *data, std::size_t size)
{
    if (!data || size < kRecordStart) {
        return false;
    }
    // 16 fe fd 00 00 passes. Epoch 00 01 does not, as records from then on are encrypted, nor does
    // type 17, application data.
    const bool isHandshakeType = data[0] == kHandshake || data[0] == kSwitchToAgreedKeys;
    const bool isDtls = data[1] == 0xfe;
    const bool isFirstEpoch = data[3] == 0 && data[4] == 0;
    return isHandshakeType && isDtls && isFirstEpoch;
}

void DtlsHandshakeCopies::sendTwiceThrough(GstElement *sink)
{
    const auto pad = GstRef<GstPad>::adopt(gst_element_get_static_pad(sink, "sink"));
    if (pad) {
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, sendAgain, nullptr, nullptr);
    }
}
