/*
 * Holds each stream's latest packets in a ring indexed by sequence number and gives one back only
 * if it passes the slot, spacing and budget checks. First sends and resends are summed in separate
 * one-second windows, which toResend() weighs against each other under the mutex keep() also
 * takes.
 */
#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include "platform/livekit/SentPacketHistory.h"

#include "platform/localmedia/GstRefTraits.h"

std::optional<quint32> SentPacketHistory::keep(GstBuffer *packet, Clock::time_point now)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(packet, GST_MAP_READ, &rtp)) {
        return std::nullopt;
    }
    const quint32 ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    const quint16 sequence = gst_rtp_buffer_get_seq(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    std::lock_guard lock(m_mutex);
    // Numbers 512 apart share a slot, so 1512 replaces 1000 in slot 488; toResend() therefore
    // compares the full number.
    Kept &slot = m_streams[ssrc][sequence % kKeptPerStream];
    if (slot.packet.get() != packet) { // one on its way again keeps the time it was
        slot = Kept {.packet = GstRef<GstBuffer>::ref(packet), .sequence = sequence, .resentAt = {}};
        m_sentOnce.add(now, qsizetype(gst_buffer_get_size(packet)));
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
    const auto bytes = qsizetype(gst_buffer_get_size(slot.packet.get()));
    // With 10,000 bytes sent first and 9,500 resent in the span, a 500-byte packet still goes and
    // a 600-byte one does not.
    if (m_sentAgain.total(now) + bytes > m_sentOnce.total(now)) {
        return {};
    }
    m_sentAgain.add(now, bytes);
    slot.resentAt = now;
    return slot.packet;
}

void SentPacketHistory::forget(quint32 ssrc)
{
    std::lock_guard lock(m_mutex);
    m_streams.erase(ssrc);
}

void SentPacketHistory::SpanBytes::add(Clock::time_point at, qsizetype bytes)
{
    total(at); // what fell out of the span goes, whether or not anything is asked again
    m_sent.emplace_back(at, bytes);
    m_total += bytes;
}

qint64 SentPacketHistory::SpanBytes::total(Clock::time_point now)
{
    // Only the front is examined, so entries must be added in time order.
    while (!m_sent.empty() && now - m_sent.front().first >= kBudgetSpan) {
        m_total -= m_sent.front().second;
        m_sent.pop_front();
    }
    return m_total;
}
