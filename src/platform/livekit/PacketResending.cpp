#include <gst/gst.h>

#include "platform/livekit/PacketResending.h"

#include "platform/localmedia/GStreamerCallbacks.h"
#include "platform/localmedia/GstRefTraits.h"

namespace {

struct Resend
{
    GstRef<GstPad> source;
    QList<GstRef<GstBuffer>> packets;
};

// On a thread of GStreamer's own, not the one that read the request: that
// one carries the connection's incoming packets, and sending from it would
// take the sending side's locks on the receiving side's thread.
void pushResend(GstElement *, gpointer data)
{
    auto &resend = GStreamerToolkit::held<Resend>(data);
    for (GstRef<GstBuffer> &packet : resend.packets) {
        if (gst_pad_push(resend.source.get(), packet.release()) != GST_FLOW_OK) {
            return; // the track went meanwhile
        }
    }
}

} // namespace

void PacketResending::keep(GstPad *source, GstBuffer *packet)
{
    const std::optional<quint32> ssrc = m_history.keep(packet, SentPacketHistory::Clock::now());
    if (!ssrc) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (!m_sources.contains(*ssrc)) {
        m_sources.emplace(*ssrc, GstRef<GstPad>::ref(source));
    }
}

void PacketResending::resend(quint32 ssrc, const QList<quint16> &sequences)
{
    if (m_answerTakesFormat) {
        return;
    }
    GstRef<GstPad> source;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sources.find(ssrc);
        if (found == m_sources.end()) {
            return; // not a video of ours
        }
        source = found->second;
    }
    Resend resend {.source = source, .packets = {}};
    const auto now = SentPacketHistory::Clock::now();
    for (const quint16 sequence : sequences) {
        if (GstRef<GstBuffer> packet = m_history.toResend(ssrc, sequence, now)) {
            resend.packets.append(std::move(packet));
        }
    }
    const auto bin = GstRef<GstElement>::adopt(gst_pad_get_parent_element(source.get()));
    if (resend.packets.isEmpty() || !bin) {
        return;
    }
    gst_element_call_async(bin.get(), pushResend, GStreamerToolkit::hold(std::move(resend)),
                           GStreamerToolkit::release<Resend>);
}

void PacketResending::forget(GstPad *source)
{
    std::lock_guard lock(m_mutex);
    for (auto stream = m_sources.begin(); stream != m_sources.end();) {
        if (stream->second.get() == source) {
            m_history.forget(stream->first);
            stream = m_sources.erase(stream);
        } else {
            ++stream;
        }
    }
}
