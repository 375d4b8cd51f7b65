/*
 * A probe on the encoder's source pad looks at the first chunk type of each outgoing buffer and,
 * for a handshake packet, pushes a copy through the same pad before it lets the original go on.
 */
#include <gst/gst.h>

#include "platform/livekit/SctpHandshakeCopies.h"

#include "platform/localmedia/GstRefTraits.h"

namespace {

constexpr std::uint8_t kInit = 1;
constexpr std::uint8_t kInitAck = 2;
constexpr std::uint8_t kCookieEcho = 10;
constexpr std::uint8_t kCookieAck = 11;
// Ports, verification tag and checksum.
constexpr std::size_t kCommonHeader = 12;
// A chunk's type, flags and length.
constexpr std::size_t kChunkHeader = 4;

// Set while the copy goes out, so that it is not copied in turn.
thread_local bool sendingCopy = false;

GstPadProbeReturn sendAgain(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || sendingCopy) {
        return GST_PAD_PROBE_OK;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return GST_PAD_PROBE_OK;
    }
    const bool isHandshake = SctpHandshakeCopies::isHandshake(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    if (isHandshake) {
        // The push runs the pad's probes again on this thread before it returns, so the flag has
        // to be set around the whole call.
        sendingCopy = true;
        // The push takes ownership of the copy; its result is not looked at, so the original goes
        // on even when the copy fails.
        gst_pad_push(pad, gst_buffer_copy(buffer));
        sendingCopy = false;
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

bool SctpHandshakeCopies::isHandshake(const std::uint8_t *data, std::size_t size)
{
    // At least 16 bytes are needed, which keeps the read of byte 12 within the packet.
    if (!data || size < kCommonHeader + kChunkHeader) {
        return false;
    }
    const std::uint8_t type = data[kCommonHeader];
    return type == kInit || type == kInitAck || type == kCookieEcho || type == kCookieAck;
}

void SctpHandshakeCopies::sendTwiceThrough(GstElement *encoder)
{
    const auto pad = GstRef<GstPad>::adopt(gst_element_get_static_pad(encoder, "src"));
    if (pad) {
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, sendAgain, nullptr, nullptr);
    }
}
