#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include "platform/livekit/SentPacketHistory.h"

#include "platform/localmedia/GstRefTraits.h"

std::optional<quint32> SentPacketHistory::keep(GstBuffer *packet)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(packet, GST_MAP_READ, &rtp)) {
        return std::nullopt;
    }
    const quint32 ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    const quint16 sequence = gst_rtp_buffer_get_seq(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    std::lock_guard lock(m_mutex);
    Kept &slot = m_streams[ssrc][sequence % kKeptPerStream];
    if (slot.packet.get() != packet) { // one on its way again keeps the time it was
        slot = Kept {.packet = GstRef<GstBuffer>::ref(packet), .sequence = sequence, .resentAt = {}};
    }
    return ssrc;
}

GstRef<GstBuffer> SentPacketHistory::toResend(quint32 ssrc, quint16 sequence, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const auto stream = m_streams.find(ssrc);
    if (stream == m_streams.end()) {
        return {};
    }
    Kept &slot = stream->second[sequence % kKeptPerStream];
    if (!slot.packet || slot.sequence != sequence || now - slot.resentAt < kResendSpacing) {
        return {};
    }
    slot.resentAt = now;
    return slot.packet;
}

void SentPacketHistory::forget(quint32 ssrc)
{
    std::lock_guard lock(m_mutex);
    m_streams.erase(ssrc);
}
