#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include "platform/livekit/RedUnwrapping.h"

#include "platform/livekit/RedPacket.h"
#include "platform/localmedia/GStreamerToolkit.h"
#include "platform/localmedia/GstRefTraits.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// The packets of one sender that came lately, so that a copy of one that
// came is not sent on twice, nor one from before the first that came.
class Arrivals
{
public:
    void note(guint16 seq)
    {
        if (!m_first) {
            m_first = seq;
        }
        m_recent[m_next] = seq;
        m_next = (m_next + 1) % m_recent.size();
        m_filled = std::min(m_filled + 1, m_recent.size());
    }

    bool isMissing(guint16 seq) const
    {
        if (!m_first || gint16(guint16(seq - *m_first)) <= 0) {
            return false;
        }
        return std::none_of(m_recent.cbegin(), m_recent.cbegin() + qsizetype(m_filled),
                            [seq](guint16 seen) { return seen == seq; });
    }

private:
    std::array<guint16, 32> m_recent {};
    std::size_t m_next = 0;
    std::size_t m_filled = 0;
    std::optional<guint16> m_first;
};

// What the unwrapping ahead of one RED decoder keeps: which payload types
// are RED, and each sender's arrivals (every stream of a bundled connection
// passes the one decoder).
struct Unwrapping
{
    // A room's worth of senders; beyond it, one that stopped long ago is
    // forgotten with the rest.
    static constexpr qsizetype kMostSenders = 256;

    std::shared_ptr<const RedPayloadTypes> redTypes;
    QHash<guint32, Arrivals> arrivalsBySsrc;

    Arrivals &arrivalsOf(guint32 ssrc)
    {
        if (arrivalsBySsrc.size() >= kMostSenders && !arrivalsBySsrc.contains(ssrc)) {
            arrivalsBySsrc.clear();
        }
        return arrivalsBySsrc[ssrc];
    }
};

// A packet of the RED packet's stream carrying one block. The primary keeps
// the RED packet's header extensions, which describe it; a copy's extensions
// went with the packet that was lost.
GstBuffer *packetOf(GstBuffer *carrier, GstRTPBuffer &carrierRtp, const RedBlock &block, guint16 seq, bool isPrimary)
{
    GstBuffer *packet = gst_rtp_buffer_new_allocate(guint(block.size), 0, 0);
    gst_buffer_copy_into(packet, carrier, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0,
                         gsize(-1));
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(packet, GST_MAP_WRITE, &rtp);
    gst_rtp_buffer_set_payload_type(&rtp, guint8(block.payloadType));
    gst_rtp_buffer_set_seq(&rtp, seq);
    gst_rtp_buffer_set_timestamp(&rtp, gst_rtp_buffer_get_timestamp(&carrierRtp) - block.timestampOffset);
    gst_rtp_buffer_set_ssrc(&rtp, gst_rtp_buffer_get_ssrc(&carrierRtp));
    gst_rtp_buffer_set_marker(&rtp, isPrimary && gst_rtp_buffer_get_marker(&carrierRtp));
    std::copy_n(block.data, block.size, static_cast<guint8 *>(gst_rtp_buffer_get_payload(&rtp)));
    guint16 bits = 0;
    gpointer extensions = nullptr;
    guint words = 0;
    if (isPrimary && gst_rtp_buffer_get_extension_data(&carrierRtp, &bits, &extensions, &words)
        && gst_rtp_buffer_set_extension_data(&rtp, bits, guint16(words))) {
        gpointer copied = nullptr;
        gst_rtp_buffer_get_extension_data(&rtp, &bits, &copied, &words);
        std::copy_n(static_cast<const guint8 *>(extensions), std::size_t(words) * 4, static_cast<guint8 *>(copied));
    }
    gst_rtp_buffer_unmap(&rtp);
    return packet;
}

GstPadProbeReturn unwrap(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    Unwrapping &unwrapping = *static_cast<Unwrapping *>(data);
    GstBuffer *carrier = GST_PAD_PROBE_INFO_BUFFER(info);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!carrier || !gst_rtp_buffer_map(carrier, GST_MAP_READ, &rtp)) {
        return GST_PAD_PROBE_OK;
    }
    const guint16 seq = gst_rtp_buffer_get_seq(&rtp);
    Arrivals &arrivals = unwrapping.arrivalsOf(gst_rtp_buffer_get_ssrc(&rtp));
    if (!unwrapping.redTypes->contains(gst_rtp_buffer_get_payload_type(&rtp))) {
        gst_rtp_buffer_unmap(&rtp);
        arrivals.note(seq);
        return GST_PAD_PROBE_OK;
    }
    const std::optional<RedPacket> red = readRedPacket(static_cast<const uchar *>(gst_rtp_buffer_get_payload(&rtp)),
                                                       qsizetype(gst_rtp_buffer_get_payload_len(&rtp)));
    if (!red) {
        gst_rtp_buffer_unmap(&rtp);
        return GST_PAD_PROBE_DROP;
    }
    QList<GstBuffer *> copies;
    const qsizetype count = red->redundant.size();
    for (qsizetype i = 0; i < count; ++i) {
        const guint16 copySeq = guint16(seq - (count - i));
        if (red->redundant[i].payloadType == red->primary.payloadType && arrivals.isMissing(copySeq)) {
            copies << packetOf(carrier, rtp, red->redundant[i], copySeq, false);
        }
    }
    GstBuffer *primary = packetOf(carrier, rtp, red->primary, seq, true);
    gst_rtp_buffer_unmap(&rtp);
    // Each copy goes through this probe again, as plain Opus, and is noted.
    for (GstBuffer *copy : copies) {
        gst_pad_chain(pad, copy);
    }
    gst_buffer_unref(carrier);
    GST_PAD_PROBE_INFO_DATA(info) = primary;
    arrivals.note(seq);
    return GST_PAD_PROBE_OK;
}

} // namespace

void unwrapRedAheadOf(GstElement *element, std::shared_ptr<const RedPayloadTypes> redTypes)
{
    if (!GStreamerToolkit::isMadeBy(element, "rtpreddec")) {
        return;
    }
    const auto sink = GstRef<GstPad>::adopt(gst_element_get_static_pad(element, "sink"));
    if (!sink) {
        return;
    }
    auto *unwrapping = new Unwrapping;
    unwrapping->redTypes = std::move(redTypes);
    gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, unwrap, unwrapping,
                      [](gpointer data) { delete static_cast<Unwrapping *>(data); });
}
