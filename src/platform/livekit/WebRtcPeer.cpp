// GLib and GStreamer first: GIO has struct members named "signals", which
// Qt's keyword macro would break.
#define GST_USE_UNSTABLE_API
#include <agent.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/nice/nice.h>
#include <gst/webrtc/webrtc.h>

#include "platform/livekit/WebRtcPeer.h"

#include "foundation/Log.h"
#include "platform/livekit/DtlsCertificate.h"
#include "platform/livekit/DtlsHandshakeCopies.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/LostPacketLength.h"
#include "platform/livekit/NackEntries.h"
#include "platform/livekit/PacketResending.h"
#include "platform/livekit/PendingFrame.h"
#include "platform/livekit/ReceivedSoundTimes.h"
#include "platform/livekit/RedUnwrapping.h"
#include "platform/livekit/RedWrapping.h"
#include "platform/livekit/SctpHandshakeCopies.h"
#include "platform/livekit/SentPacketTimes.h"
#include "platform/livekit/SoundConcealment.h"
#include "platform/localmedia/AudioThreadPriority.h"
#include "platform/localmedia/GStreamerCallbacks.h"
#include "platform/localmedia/GStreamerToolkit.h"
#include "platform/localmedia/GstRefTraits.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QMetaObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <unistd.h>

// Between GStreamer's threads and the peer: a callback reaches the peer only
// while it is alive and open, and only by posting to the main thread.
class PeerLink
{
public:
    explicit PeerLink(WebRtcPeer *peer)
        : m_peer(peer)
    {
    }

    template<typename Function> void post(Function &&function)
    {
        std::lock_guard lock(m_mutex);
        if (m_peer) {
            // A post still queued when the peer closes is dropped on arrival.
            QMetaObject::invokeMethod(
                m_peer,
                [peer = m_peer, function = std::forward<Function>(function)]() mutable {
                    if (!peer->m_closing) {
                        function(peer);
                    }
                },
                Qt::QueuedConnection);
        }
    }

    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_peer = nullptr;
        m_audioReceiver = nullptr;
    }

    // Each question put to webrtcbin with a promise is held here until it is
    // answered: webrtcbin drops the questions still queued when the
    // connection closes without answering them, and those are interrupted
    // on closing instead, which frees them and the link each one holds.
    void ask(GstPromise *promise)
    {
        std::lock_guard lock(m_mutex);
        m_questions.push_back(gst_promise_ref(promise));
    }

    // From a promise's change function, on whichever thread answered it.
    void answered(GstPromise *promise)
    {
        std::unique_lock lock(m_mutex);
        const auto found = std::find(m_questions.begin(), m_questions.end(), promise);
        if (found != m_questions.end()) {
            m_questions.erase(found);
            lock.unlock();
            gst_promise_unref(promise);
        }
    }

    // Each interruption calls its promise's change function at once, which
    // looks for it here: none is held while they run.
    void interruptQuestions()
    {
        std::vector<GstPromise *> questions;
        {
            std::lock_guard lock(m_mutex);
            questions.swap(m_questions);
        }
        for (GstPromise *promise : questions) {
            gst_promise_interrupt(promise);
            gst_promise_unref(promise);
        }
    }

    void receiveAudioWith(WebRtcPeer::AudioReceiver receiver)
    {
        std::lock_guard lock(m_mutex);
        m_audioReceiver = std::move(receiver);
    }

    // On the streaming thread that decoded the sound: the main thread may be
    // busy, and sound that waited for it would come too late to be played.
    void deliverAudio(const QString &mid, const QByteArray &pcm, std::optional<std::chrono::nanoseconds> dueIn)
    {
        std::lock_guard lock(m_mutex);
        if (m_audioReceiver) {
            m_audioReceiver(mid, pcm, dueIn);
        }
    }

    // Whether this feedback event, which every sender sees, is handed on yet.
    bool isNewFeedback(guint32 seqnum) { return m_lastFeedback.exchange(seqnum) != seqnum; }

    // Packets that came in from the network: media, RTCP, DTLS and data.
    std::atomic<quint64> packetsReceived {0};
    // Received sound handed on, and how much of it the decoder made up for
    // lost packets, in samples.
    std::atomic<quint64> receivedSamples {0};
    std::atomic<quint64> concealedSamples {0};
    RedPayloadTypes redTypes;
    SentPacketTimes sentTimes;
    PacketResending resending;
    std::atomic<bool> sendsFeedbackPromptly {false};

private:
    std::mutex m_mutex; // held while sound is delivered, so none is once detached
    WebRtcPeer *m_peer;
    WebRtcPeer::AudioReceiver m_audioReceiver;
    std::vector<GstPromise *> m_questions; // a reference to each
    std::atomic<guint32> m_lastFeedback {GST_SEQNUM_INVALID};
};

// webrtcbin's and libnice's own kinds, held as GStreamer's are.
template<> struct GstRefTraits<GstWebRTCRTPTransceiver> : GObjectRefs<GstWebRTCRTPTransceiver>
{
};
template<> struct GstRefTraits<GstWebRTCDataChannel> : GObjectRefs<GstWebRTCDataChannel>
{
};
template<> struct GstRefTraits<GstRTPHeaderExtension> : GObjectRefs<GstRTPHeaderExtension>
{
};
template<> struct GstRefTraits<GstWebRTCICE> : GObjectRefs<GstWebRTCICE>
{
};
template<> struct GstRefTraits<NiceAgent> : GObjectRefs<NiceAgent>
{
};
template<> struct GstRefTraits<GstWebRTCSessionDescription>
{
    static void unref(GstWebRTCSessionDescription *description) { gst_webrtc_session_description_free(description); }
};
template<> struct GstRefTraits<GstSDPMessage>
{
    static void unref(GstSDPMessage *message) { gst_sdp_message_free(message); }
};

namespace {

using SharedLink = std::shared_ptr<PeerLink>;

// How long, in checks 100 ms apart, a sender offered without its caps is
// watched for them.
constexpr int kLateSenderChecks = 300;

// A server trickles a handful of candidates per connection; libnice keeps
// every one it is given, with its checks, for the rest of the call, so a
// flood of them would grow it by hundreds of megabytes and stall it.
constexpr int kMostRemoteCandidates = 100;

// A description's first ICE user fragment; a new one restarts ICE.
QString iceUfragOf(const QString &sdp)
{
    static const QRegularExpression ufrag(QStringLiteral("^a=ice-ufrag:(\\S+)"), QRegularExpression::MultilineOption);
    return ufrag.match(sdp).captured(1);
}

// A media server tells who is speaking from nothing but this extension on the
// microphone's packets, under the id LiveKit's own clients offer it with.
constexpr int kAudioLevelExtensionId = 1;
constexpr const char *kAudioLevelExtension = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
// Every sent packet carries a number counted across the whole connection,
// under the id LiveKit's own clients offer it with; the server's feedback on
// those numbers says when each packet arrived.
constexpr int kTransportWideExtensionId = 3;
constexpr const char *kTransportWideExtension
    = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
// A simulcast track's packets each say which m-line and which layer they
// belong to, under the ids LiveKit's browser clients offer them with; a
// packet sent again says its layer in the repaired form, so that a server
// never takes a retransmission for a layer of its own.
constexpr int kMidExtensionId = 4;
constexpr const char *kMidExtension = "urn:ietf:params:rtp-hdrext:sdes:mid";
constexpr int kStreamIdExtensionId = 10;
constexpr const char *kStreamIdExtension = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
constexpr int kRepairedStreamIdExtensionId = 11;
constexpr const char *kRepairedStreamIdExtension = "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id";
// How long, in milliseconds, received packets wait for those before them.
constexpr guint kJitterBufferLatency = 100;
// Received sound is decoded at this rate.
constexpr guint64 kReceivedSampleRate = 48'000;
// The loss Opus plans its in-band repair for: a voice stays whole through
// the odd lost packet at little cost in bitrate.
constexpr int kExpectedAudioLoss = 10;
// The sound a sending track holds while its encoder is late: 200 ms of 48 kHz
// mono 16-bit PCM; older sound is dropped beyond it.
constexpr int kMostQueuedAudioBytes = 48'000 * 2 / 5;

// What GStreamer holds for a callback that reaches the peer, and how it lets
// it go.
gpointer holdLink(const SharedLink &link)
{
    return GStreamerToolkit::hold(link);
}

constexpr GDestroyNotify releaseLink = GStreamerToolkit::release<SharedLink>;

PeerLink &linkOf(gpointer data)
{
    return *GStreamerToolkit::held<SharedLink>(data);
}

// What a promise's change function reads of it; once read, the link lets the
// promise go.
class Answer
{
public:
    Answer(GstPromise *promise, gpointer data)
        : m_promise(promise)
        , m_link(linkOf(data))
    {
    }
    ~Answer() { m_link.answered(m_promise); }
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;

    // None for a question interrupted as the peer closed.
    const GstStructure *reply() const
    {
        return gst_promise_wait(m_promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(m_promise) : nullptr;
    }
    PeerLink &link() const { return m_link; }

private:
    GstPromise *m_promise;
    PeerLink &m_link;
};

// A promise whose answer reaches the peer through its link, which holds it
// until it is answered or the peer closes. Its change function tells the link
// once it has read the answer.
GstRef<GstPromise> promiseTo(GstPromiseChangeFunc answered, const SharedLink &link)
{
    auto promise = GstRef<GstPromise>::adopt(gst_promise_new_with_change_func(answered, holdLink(link), releaseLink));
    link->ask(promise.get());
    return promise;
}

QString errorText(const GstStructure *reply)
{
    GError *error = nullptr;
    if (!reply || !gst_structure_has_field(reply, "error")) {
        return {};
    }
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    return GStreamerToolkit::takeErrorText(error);
}

QString labelOf(GstWebRTCDataChannel *channel)
{
    return GStreamerToolkit::textProperty(channel, "label");
}

QString midOf(GstPad *pad)
{
    const auto transceiver = objectProperty<GstWebRTCRTPTransceiver>(pad, "transceiver");
    return transceiver ? GStreamerToolkit::textProperty(transceiver.get(), "mid") : QString();
}

QString connectionStateName(PeerConnectionState state)
{
    switch (state) {
    case PeerConnectionState::idle: return QStringLiteral("new");
    case PeerConnectionState::connecting: return QStringLiteral("connecting");
    case PeerConnectionState::connected: return QStringLiteral("connected");
    case PeerConnectionState::disconnected: return QStringLiteral("disconnected");
    case PeerConnectionState::failed: return QStringLiteral("failed");
    case PeerConnectionState::closed: return QStringLiteral("closed");
    }
    return {};
}

QString iceStateName(GstWebRTCICEConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return QStringLiteral("new");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return QStringLiteral("checking");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return QStringLiteral("connected");
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return QStringLiteral("completed");
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return QStringLiteral("failed");
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return QStringLiteral("disconnected");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return QStringLiteral("closed");
    }
    return {};
}

PeerConnectionState stateFrom(int state)
{
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return PeerConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return PeerConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return PeerConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return PeerConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return PeerConnectionState::closed;
    default: return PeerConnectionState::idle;
    }
}

QString pathName(IcePath path)
{
    switch (path) {
    case IcePath::udp: return QStringLiteral("UDP");
    case IcePath::tcp: return QStringLiteral("TCP");
    case IcePath::relay: return QStringLiteral("a TURN relay");
    }
    return {};
}

// libnice's agent inside webrtcbin's ICE transport; none for an ICE
// transport of another kind.
GstRef<NiceAgent> niceAgentOf(GstWebRTCICE *ice)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        return {};
    }
    return objectProperty<NiceAgent>(ice, "agent");
}

// UPnP stays off for every call: libnice would otherwise ask the routers of
// every network this computer is on, by multicast, to open ports for it, and
// bind sockets on every address to do so. Calls reach their server without
// that. Pinned to loopback (a media server on this computer), candidates are
// gathered on 127.0.0.1 over UDP only; pinned to a network's address, there
// over UDP and TCP, as on any network, whose firewall may let only TCP out.
void setUpIce(GstElement *webrtc, const char *pinnedAddress)
{
    const auto ice = objectProperty<GstWebRTCICE>(webrtc, "ice-agent");
    if (!ice) {
        return;
    }
    if (const auto agent = niceAgentOf(ice.get())) {
        g_object_set(agent.get(), "upnp", FALSE, nullptr);
        if (pinnedAddress) {
            NiceAddress address;
            nice_address_init(&address);
            nice_address_set_from_string(&address, pinnedAddress);
            nice_agent_add_local_address(agent.get(), &address);
        }
    }
    if (pinnedAddress && LiveKitProtocol::isLoopbackHost(QString::fromUtf8(pinnedAddress))
        && g_object_class_find_property(G_OBJECT_GET_CLASS(ice.get()), "ice-tcp")) {
        g_object_set(ice.get(), "ice-tcp", FALSE, nullptr);
    }
}

// webrtcbin forgets which track an incoming stream belongs to once the stream
// has been quiet for a few reports or has said goodbye, and when its first
// packet reaches the output only after that (a server pausing a track, a
// server closing the connection just after a track began, a busy computer
// whose jitter buffer still holds that packet), it has no track to give the
// packet to and crashes. The mapping comes from the session description, which
// still holds it, so it is kept for the life of the connection: a few entries
// for the streams the server ever sent. Seen with GStreamer 1.22, whose
// webrtcbin drops the mapping in its own handlers of the four rtpbin signals
// blocked below; blocking them can go once a late packet of a stream the
// session description still names finds its track there.
void keepStreamsMapped(GstElement *webrtc)
{
    const auto rtpbin = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin"));
    if (!rtpbin) {
        return;
    }
    for (const char *signal : {"on-sender-timeout", "on-timeout", "on-bye-ssrc", "on-bye-timeout"}) {
        const guint id = g_signal_lookup(signal, G_OBJECT_TYPE(rtpbin.get()));
        g_signal_handlers_block_matched(rtpbin.get(), GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), id, 0,
                                        nullptr, nullptr, webrtc);
    }
}

// Offers a header extension on a sending bin's packets, through the caps of
// its last filter, "rtp"; the value is the extension's URI, or its direction,
// URI and attributes.
void offerExtension(GstElement *bin, int id, GValue *value)
{
    const auto filter = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "rtp"));
    const auto caps
        = GstRef<GstCaps>::adopt(gst_caps_make_writable(objectProperty<GstCaps>(filter.get(), "caps").release()));
    const QByteArray field = QByteArrayLiteral("extmap-") + QByteArray::number(id);
    gst_structure_take_value(gst_caps_get_structure(caps.get(), 0), field.constData(), value);
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
}

// The sound's level, measured on every chunk before it is encoded, rides on
// each packet in the audio-level extension: the payloader writes it from the
// level the encoder carries over from its input.
void sendAudioLevel(GstElement *bin)
{
    GValue extension = G_VALUE_INIT;
    gst_value_array_init(&extension, 3);
    for (const char *part : {"", kAudioLevelExtension, "vad=on"}) {
        GValue item = G_VALUE_INIT;
        g_value_init(&item, G_TYPE_STRING);
        g_value_set_string(&item, part);
        gst_value_array_append_and_take_value(&extension, &item);
    }
    offerExtension(bin, kAudioLevelExtensionId, &extension);
}

// GStreamer's RTP session numbers the packets of every sender that offers the
// extension and reads the server's transport-wide feedback on them, which it
// sends upstream to every sender as an "RTPTWCCPackets" event.
void sendTransportWideNumbers(GstElement *bin)
{
    GValue extension = G_VALUE_INIT;
    g_value_init(&extension, G_TYPE_STRING);
    g_value_set_string(&extension, kTransportWideExtension);
    offerExtension(bin, kTransportWideExtensionId, &extension);
}

// A payloader writes this extension on each of its packets, under this id;
// property, where given, is the value it writes.
void writeExtension(GstElement *payloader, const char *uri, int id, const char *property = nullptr,
                    const QString &value = {})
{
    const auto extension = GstRef<GstRTPHeaderExtension>::adopt(gst_rtp_header_extension_create_from_uri(uri));
    if (!extension) {
        qFatal("no RTP header extension %s is installed", uri);
    }
    gst_rtp_header_extension_set_id(extension.get(), guint(id));
    if (property) {
        g_object_set(extension.get(), property, value.toUtf8().constData(), nullptr);
    }
    g_signal_emit_by_name(payloader, "add-extension", extension.get());
}

// What webrtcbin writes into the offer for a simulcast track, from the caps
// of its last filter: our own mid, the extensions that name each packet's
// m-line and layer, one a=rid per layer and the a=simulcast list, highest
// first as LiveKit's clients list them.
void describeLayers(GstElement *bin, const QString &mid, const QStringList &ridsHighestFirst)
{
    const auto filter = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "rtp"));
    const auto caps
        = GstRef<GstCaps>::adopt(gst_caps_make_writable(objectProperty<GstCaps>(filter.get(), "caps").release()));
    GstStructure *format = gst_caps_get_structure(caps.get(), 0);
    gst_structure_set(format, "a-mid", G_TYPE_STRING, mid.toUtf8().constData(), nullptr);
    for (const auto &[id, uri] :
         {std::pair {kMidExtensionId, kMidExtension}, std::pair {kStreamIdExtensionId, kStreamIdExtension},
          std::pair {kRepairedStreamIdExtensionId, kRepairedStreamIdExtension}}) {
        gst_structure_set(format, QByteArray("extmap-" + QByteArray::number(id)).constData(), G_TYPE_STRING, uri,
                          nullptr);
    }
    for (const QString &rid : ridsHighestFirst) {
        gst_structure_set(format, QByteArray("rid-" + rid.toLatin1()).constData(), G_TYPE_STRING, "send", nullptr);
    }
    const QByteArray list = "send " + ridsHighestFirst.join(u';').toLatin1();
    gst_structure_set(format, "a-simulcast", G_TYPE_STRING, list.constData(), nullptr);
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
}

// The SDP track id of a track that names no SSRC (a simulcast one):
// webrtcbin writes it as the media-level a=msid from the same caps.
void describeTrackId(GstElement *bin, const QString &streamId, const QString &trackId)
{
    const auto filter = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "rtp"));
    const auto caps
        = GstRef<GstCaps>::adopt(gst_caps_make_writable(objectProperty<GstCaps>(filter.get(), "caps").release()));
    const QByteArray msid = (streamId + u' ' + trackId).toUtf8();
    gst_structure_set(gst_caps_get_structure(caps.get(), 0), "a-msid", G_TYPE_STRING, msid.constData(), nullptr);
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
}

// Every video encoder, a simulcast layer's as a single one's, keeps to its
// bitrate over about a second, as a path's queue holds no more, and drops a
// frame rather than overrun it: its own default rate control evens the
// bitrate out over six seconds, and once lowered spent for that long what it
// had saved at the higher one, several times what the path was found to
// carry, with the voice queued behind it. A frame may overshoot by a sixth,
// a key frame take what nine ordinary ones would.
constexpr const char *kVideoRateControl
    = "end-usage=cbr buffer-size=1000 buffer-initial-size=500 buffer-optimal-size=600 undershoot=100 overshoot=15 "
      "dropframe-threshold=30 max-intra-bitrate=900";

QByteArray layerElement(const char *role, const QString &rid)
{
    return QByteArray(role) + '_' + rid.toLatin1();
}

// Holds a layer to a frame rate of its own, by its frames' timestamps:
// each frame is let through once the one before is an interval old, so
// that a camera of 30 frames a second gives a layer of 20 two frames of
// three. (videorate asserts on the feed's frames, which carry no duration.)
struct FramePacer
{
    GstClockTime interval = 0;
    GstClockTime nextDue = GST_CLOCK_TIME_NONE;
};

GstPadProbeReturn paceFrames(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto &pacer = *static_cast<FramePacer *>(data);
    const GstClockTime at = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    if (!GST_CLOCK_TIME_IS_VALID(at)) {
        return GST_PAD_PROBE_OK;
    }
    // A tenth of an interval of slack: a frame a little early for jitter
    // still counts as due.
    if (GST_CLOCK_TIME_IS_VALID(pacer.nextDue) && at + pacer.interval / 10 < pacer.nextDue) {
        return GST_PAD_PROBE_DROP;
    }
    // A gap (a pause, a dropped frame) starts the count again from now.
    pacer.nextDue = GST_CLOCK_TIME_IS_VALID(pacer.nextDue) && pacer.nextDue + pacer.interval > at
        ? pacer.nextDue + pacer.interval
        : at + pacer.interval;
    return GST_PAD_PROBE_OK;
}

// Asks an encoder to make its next frame a key frame.
void askForKeyFrame(GstElement *encoder)
{
    const auto source = GstRef<GstPad>::adopt(gst_element_get_static_pad(encoder, "src"));
    GstStructure *request = gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN, TRUE, nullptr);
    gst_pad_send_event(source.get(), gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, request));
}

// What a simulcast track's layers sent, together. A path loses packets of
// every layer alike, so the share lost of them all stands for the track: each
// layer's share weighed by the packets it sends. The worst layer's share
// alone read two or three of the twenty packets a second of the lowest layer
// lost on a path that loses a twentieth at random as a tenth of the camera
// lost, and each such second cut what the camera was given.
std::optional<SendReport> summedReport(const QList<quint32> &ssrcs, const QHash<quint32, SendReport> &bySsrc)
{
    std::optional<SendReport> summed;
    double weighedLoss = 0;
    double weights = 0;
    for (const quint32 ssrc : ssrcs) {
        const auto found = bySsrc.constFind(ssrc);
        if (found == bySsrc.cend()) {
            continue;
        }
        if (!summed) {
            summed = SendReport {.trackId = {},
                                 .isVideo = true,
                                 .bytesSent = 0,
                                 .takenAt = found->takenAt,
                                 .fractionLost = std::nullopt,
                                 .packetsLost = 0,
                                 .packetsSent = 0};
        }
        summed->bytesSent += found->bytesSent;
        summed->packetsSent += found->packetsSent;
        summed->packetsLost += found->packetsLost;
        summed->takenAt = std::max(summed->takenAt, found->takenAt);
        if (found->fractionLost) {
            const double weight = double(std::max<quint64>(found->packetsSent, 1));
            weighedLoss += *found->fractionLost * weight;
            weights += weight;
        }
    }
    if (summed && weights > 0) {
        summed->fractionLost = weighedLoss / weights;
    }
    return summed;
}

// One feedback event's packets, in the order they were numbered. Packets the
// session no longer knows it sent have no send time and say nothing. A
// packet is sent when it reached the ICE sender, where that was seen.
QList<TransportPacket> transportPacketsOf(const GstStructure *feedback, const SentPacketTimes &sentTimes)
{
    // GStreamer 1.22 hands the packets over in a GValueArray, deprecated
    // though it is.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    QList<TransportPacket> packets;
    const GValue *list = gst_structure_get_value(feedback, "packets");
    if (!list || !G_VALUE_HOLDS(list, g_value_array_get_type())) {
        return packets;
    }
    const auto *array = static_cast<const GValueArray *>(g_value_get_boxed(list));
    for (guint i = 0; array && i < array->n_values; ++i) {
        const GValue *item = g_value_array_get_nth(const_cast<GValueArray *>(array), i);
        if (!GST_VALUE_HOLDS_STRUCTURE(item)) {
            continue;
        }
        const GstStructure *packet = gst_value_get_structure(item);
        guint number = 0;
        guint64 numberedAt = GST_CLOCK_TIME_NONE;
        guint64 arrivedAt = GST_CLOCK_TIME_NONE;
        guint size = 0;
        gboolean lost = TRUE;
        if (!gst_structure_get(packet, "seqnum", G_TYPE_UINT, &number, "local-ts", G_TYPE_UINT64, &numberedAt,
                               "remote-ts", G_TYPE_UINT64, &arrivedAt, "size", G_TYPE_UINT, &size, "lost",
                               G_TYPE_BOOLEAN, &lost, nullptr)
            || !GST_CLOCK_TIME_IS_VALID(numberedAt)) {
            continue;
        }
        const std::chrono::nanoseconds numbered {qint64(numberedAt)};
        const std::chrono::nanoseconds sentAt = sentTimes.sentAt(quint16(number), numbered).value_or(numbered);
        TransportPacket read {.sentAt = std::chrono::duration_cast<std::chrono::microseconds>(sentAt),
                              .arrivedAt = std::nullopt,
                              .size = int(size)};
        if (!lost && GST_CLOCK_TIME_IS_VALID(arrivedAt)) {
            read.arrivedAt = std::chrono::microseconds(qint64(arrivedAt / 1000));
        }
        packets.append(read);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return packets;
}

// A packet lost on the way is asked for again (NACK) and mostly comes back
// before it is due, where a lost video packet would otherwise spoil every
// frame up to the next key frame; one that never comes is reported to the
// decoder, which Opus fills from the repair data the next packet carries.
// Every transceiver the server's offers create takes part, and every
// receiving stream's jitter buffer is told itself: webrtcbin 1.22 decides
// that per connection, not per stream. Telling each jitter buffer here can go
// once webrtcbin turns retransmission on for every receiving stream of a
// transceiver with do-nack. Sound that comes as RED is unwrapped on its way
// in, so that a packet lost on the way is played from the copy the next one
// carries (unwrapRedAheadOf).
//
// A packet counts as missing only once a later one has come. Guessing when
// the next one is due from the packets before it takes the first packet of
// each frame for lost on a narrow path: there a frame's packets come one by
// one as the path drains them, a frame only every few hundred milliseconds,
// and the frame whose first packet was given up is dropped whole, and every
// frame after it until the next key frame.
void askForLostPackets(GstElement *webrtc)
{
    const auto rtpbin = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin"));
    if (!rtpbin) {
        return;
    }
    GStreamerToolkit::connectSignal(
        webrtc, "on-new-transceiver", +[](GstElement *, GstWebRTCRTPTransceiver *transceiver, gpointer) {
            g_object_set(transceiver, "do-nack", TRUE, nullptr);
        });
    GStreamerToolkit::connectSignal(
        rtpbin.get(), "new-jitterbuffer",
        +[](GstElement *, GstElement *jitterBuffer, guint, guint, gpointer) {
            g_object_set(jitterBuffer, "do-retransmission", TRUE, "do-lost", TRUE, "rtx-next-seqnum", FALSE, nullptr);
        },
        G_CONNECT_AFTER);
}

// LiveKit names TURN servers as "turn:host:port?transport=udp" with the
// credentials beside them; webrtcbin wants them inside the address.
QString turnAddress(const QString &url, const IceServer &server)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    const QString scheme = url.left(colon);
    QString rest = url.mid(colon + 1);
    while (rest.startsWith(QLatin1Char('/'))) {
        rest.remove(0, 1);
    }
    const QByteArray user = QUrl::toPercentEncoding(server.username);
    const QByteArray password = QUrl::toPercentEncoding(server.credential);
    return QStringLiteral("%1://%2:%3@%4").arg(scheme, QString::fromLatin1(user), QString::fromLatin1(password), rest);
}

// Each buffer a pad probe sees, whether it came alone or in a list.
template<typename Handle> void forEachBuffer(GstPadProbeInfo *info, const Handle &handle)
{
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
            handle(gst_buffer_list_get(list, i));
        }
    } else {
        handle(GST_PAD_PROBE_INFO_BUFFER(info));
    }
}

} // namespace

struct WebRtcPeerCallbacks
{
    static GstPadProbeReturn onPacketsIn(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        const quint64 packets = GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST
            ? gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info))
            : 1;
        linkOf(data).packetsReceived += packets;
        return GST_PAD_PROBE_OK;
    }

    // Every packet from the network leaves one of webrtcbin's ICE sources;
    // they appear as transports are made, on whichever thread makes them.
    static void countPacketsOf(GstElement *element, const SharedLink &link)
    {
        watchPackets(element, "nicesrc", "src", onPacketsIn, link);
    }

    // The packets through the pad of an element that webrtcbin made from the
    // factory, when it is one.
    static void watchPackets(GstElement *element, const char *factoryName, const char *padName,
                             GstPadProbeCallback watch, const SharedLink &link)
    {
        if (!GStreamerToolkit::isMadeBy(element, factoryName)) {
            return;
        }
        const auto pad = GstRef<GstPad>::adopt(gst_element_get_static_pad(element, padName));
        if (!pad) {
            return;
        }
        gst_pad_add_probe(pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), watch,
                          holdLink(link), releaseLink);
    }

    // On the thread that hands them to libnice: the time GStreamer's RTP
    // session numbers a packet by is taken from this same clock.
    static GstPadProbeReturn onPacketsOut(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        static GstClock *const clock = gst_system_clock_obtain();
        const std::chrono::nanoseconds now {qint64(gst_clock_get_time(clock))};
        SentPacketTimes &times = linkOf(data).sentTimes;
        forEachBuffer(info, [&times, now](GstBuffer *buffer) {
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                times.noteSent(QByteArrayView(map.data, qsizetype(map.size)), kTransportWideExtensionId, now);
                gst_buffer_unmap(buffer, &map);
            }
        });
        return GST_PAD_PROBE_OK;
    }

    // Every packet leaves through one of webrtcbin's ICE sinks, which appear
    // as transports are made; the time a packet reaches it is its send time.
    static void timeSendingThrough(GstElement *element, const SharedLink &link)
    {
        watchPackets(element, "nicesink", "sink", onPacketsOut, link);
    }

    // A DTLS transport's decoder makes the connection's handshake: it takes
    // our certificate as it appears, before its encoder starts the handshake.
    static void useOurCertificate(GstElement *element)
    {
        const QByteArray &pem = DtlsCertificate::shared().pem();
        if (!GStreamerToolkit::isMadeBy(element, "dtlsdec") || pem.isEmpty()) {
            return;
        }
        g_object_set(element, "pem", pem.constData(), nullptr);
    }

    static void copyHandshakesOf(GstElement *element)
    {
        if (GStreamerToolkit::isMadeBy(element, "nicesink")) {
            DtlsHandshakeCopies::sendTwiceThrough(element);
        } else if (GStreamerToolkit::isMadeBy(element, "sctpenc")) {
            SctpHandshakeCopies::sendTwiceThrough(element);
        }
    }

    static void onElementAdded(GstBin *, GstBin *, GstElement *element, SharedLink *link)
    {
        useOurCertificate(element);
        countPacketsOf(element, *link);
        timeSendingThrough(element, *link);
        copyHandshakesOf(element);
        unwrapRedAheadOf(element, std::shared_ptr<const RedPayloadTypes>(*link, &(*link)->redTypes));
        sendRedCopiesThrough(element);
        sendPacketsAgainAsTheyWere(element, *link);
        sendFeedbackPromptlyFrom(element, *link);
    }

    // GStreamer sends feedback early (RFC 4585) at most once per regular
    // report interval, which it derives from 5 % of what the connection
    // carries, shared among every stream in it: about 0.3 s on a call of two,
    // longer on a narrowed path or with more people. The server's congestion
    // control, which learns from the transport-wide feedback what the path
    // to us carries, then noticed a narrowed path late, and every NACK and
    // key-frame request waited as long. A fixed receivers' share keeps the
    // interval near a browser's feedback interval, about 100 ms, at a few
    // kbit/s; a senders' share of all but a sliver leaves it to the
    // receivers alone (this connection sends no media, and the streams the
    // server forwards each count as a sender). GStreamer reads both as bits
    // a second, whatever their descriptions say.
    // Its transport-wide feedback goes out on a packet with the marker bit,
    // which ends a video frame and which a voice's packets mostly lack: with
    // every video paused on a narrowed path, the server heard nothing of the
    // voice's arrivals for seconds, went on filling the path and lost the
    // voice in its queue. A browser reports on a timer, every 100 ms.
    static void sendFeedbackPromptlyFrom(GstElement *element, const SharedLink &link)
    {
        constexpr int kReceiverReportBits = 6'000;
        constexpr int kSenderReportBits = 1'000'000;
        constexpr guint64 kTransportFeedbackInterval = 100 * GST_MSECOND;
        if (!link->sendsFeedbackPromptly || !GStreamerToolkit::isMadeBy(element, "rtpsession")) {
            return;
        }
        g_object_set(element, "rtcp-rr-bandwidth", kReceiverReportBits, "rtcp-rs-bandwidth", kSenderReportBits,
                     nullptr);
        GObject *session = nullptr;
        g_object_get(element, "internal-session", &session, nullptr);
        if (session) {
            g_object_set(session, "twcc-feedback-interval", kTransportFeedbackInterval, nullptr);
            g_object_unref(session);
        }
    }

    static void followExistingTransports(GstBin *bin, const SharedLink &link)
    {
        const auto elements = GstRef<GstIterator>::adopt(gst_bin_iterate_recurse(bin));
        SharedLink held = link;
        gst_iterator_foreach(
            elements.get(),
            [](const GValue *item, gpointer data) {
                GstElement *element = GST_ELEMENT(g_value_get_object(item));
                countPacketsOf(element, *static_cast<SharedLink *>(data));
                timeSendingThrough(element, *static_cast<SharedLink *>(data));
                copyHandshakesOf(element);
            },
            &held);
    }

    // webrtcbin joins the streams of a bundle in an rtpfunnel of its own,
    // which routes a key-frame request by the SSRC in its track's caps; a
    // simulcast track's caps name none (its layers each have their own), so
    // the request ends there. The RTP session tells of every request it
    // receives, and the layer's encoder is asked here. Seen with GStreamer
    // 1.22; this can go once webrtcbin's funnel hands a request for an SSRC
    // it does not know to its tracks.
    static void onNewSenderSsrc(GstElement *rtpbin, guint session, guint, SharedLink *link)
    {
        GObject *internal = nullptr;
        g_signal_emit_by_name(rtpbin, "get-internal-session", session, &internal);
        if (!internal) {
            return;
        }
        if (g_signal_handler_find(internal, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(onFeedback),
                                  nullptr)
            == 0) {
            GStreamerToolkit::connectSignal(internal, "on-feedback-rtcp", onFeedback, *link);
        }
        g_object_unref(internal);
    }

    static void onFeedback(GObject *, guint type, guint kind, guint, guint mediaSsrc, GstBuffer *details,
                           SharedLink *link)
    {
        QList<quint32> ssrcs;
        if (type == GST_RTCP_TYPE_PSFB && kind == GST_RTCP_PSFB_TYPE_PLI) {
            ssrcs.append(mediaSsrc);
        } else if (type == GST_RTCP_TYPE_PSFB && kind == GST_RTCP_PSFB_TYPE_FIR && details) {
            // Each entry: the SSRC asked, a sequence number, three bytes unused.
            GstMapInfo map;
            if (gst_buffer_map(details, &map, GST_MAP_READ)) {
                for (gsize offset = 0; offset + 8 <= map.size; offset += 8) {
                    ssrcs.append(GST_READ_UINT32_BE(map.data + offset));
                }
                gst_buffer_unmap(details, &map);
            }
        }
        if (!ssrcs.isEmpty()) {
            (*link)->post([ssrcs](WebRtcPeer *peer) { peer->onKeyFramesAsked(ssrcs); });
        }
        if (type == GST_RTCP_TYPE_RTPFB && kind == GST_RTCP_RTPFB_TYPE_NACK && details) {
            GstMapInfo map;
            if (gst_buffer_map(details, &map, GST_MAP_READ)) {
                (*link)->resending.resend(mediaSsrc, nackedSequences(QByteArrayView(map.data, qsizetype(map.size))));
                gst_buffer_unmap(details, &map);
            }
        }
    }

    // A video packet leaving its track, kept to be sent again if asked for.
    static GstPadProbeReturn onVideoPacketsOut(GstPad *pad, GstPadProbeInfo *info, gpointer data)
    {
        PacketResending &resending = linkOf(data).resending;
        forEachBuffer(info, [&resending, pad](GstBuffer *packet) { resending.keep(pad, packet); });
        return GST_PAD_PROBE_OK;
    }

    // Video packets the server missed go out again as they were where the
    // answer took no retransmission format (PacketResending): the SRTP
    // encoder lets a packet go twice (the same payload under the same
    // number, so nothing more is told of it) as far back as packets are
    // kept, not only its default 128, past which it failed them with an
    // error; the retransmission element webrtcbin makes from our offer's
    // format is then left no request.
    static void sendPacketsAgainAsTheyWere(GstElement *element, const SharedLink &link)
    {
        if (GStreamerToolkit::isMadeBy(element, "srtpenc")) {
            g_object_set(element, "allow-repeat-tx", TRUE, "replay-window-size",
                         guint(SentPacketHistory::kKeptPerStream), nullptr);
        } else if (GStreamerToolkit::isMadeBy(element, "rtprtxsend")) {
            const auto pad = GstRef<GstPad>::adopt(gst_element_get_static_pad(element, "src"));
            gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, dropRetransmissionRequests, holdLink(link),
                              releaseLink);
        }
    }

    static GstPadProbeReturn dropRetransmissionRequests(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        const GstStructure *request = gst_event_get_structure(gst_pad_probe_info_get_event(info));
        const bool isRequest = request && gst_structure_has_name(request, "GstRTPRetransmissionRequest");
        return isRequest && !linkOf(data).resending.answerTakesFormat() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }

    static void onIceCandidate(GstElement *, guint mline, gchar *candidate, SharedLink *link)
    {
        (*link)->post([mline, text = QString::fromUtf8(candidate)](WebRtcPeer *peer) {
            peer->onLocalCandidate(int(mline), text);
        });
    }

    static void onConnectionState(GstElement *webrtc, GParamSpec *, SharedLink *link)
    {
        gint state = 0;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        (*link)->post([state](WebRtcPeer *peer) { peer->onConnectionState(state); });
    }

    static void onSelectedPair(NiceAgent *, guint, guint, NiceCandidate *local, NiceCandidate *, SharedLink *link)
    {
        const IcePath path = local->type == NICE_CANDIDATE_TYPE_RELAYED ? IcePath::relay
            : local->transport == NICE_CANDIDATE_TRANSPORT_UDP          ? IcePath::udp
                                                                        : IcePath::tcp;
        (*link)->post([path](WebRtcPeer *peer) {
            peer->logStep(QStringLiteral("ICE settled on ") + pathName(path));
            emit peer->pathChosen(path);
        });
    }

    static void onIceConnectionState(GstElement *webrtc, GParamSpec *, SharedLink *link)
    {
        GstWebRTCICEConnectionState state {};
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        (*link)->post([state](WebRtcPeer *peer) {
            if (state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED
                || state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED) {
                peer->m_hasReachedServer = true;
            }
            peer->logStep(QStringLiteral("ICE ") + iceStateName(state));
        });
    }

    static void onDescriptionCreated(GstPromise *promise, gpointer data)
    {
        const Answer answer(promise, data);
        const GstStructure *reply = answer.reply();
        const char *field = reply && gst_structure_has_field(reply, "offer") ? "offer" : "answer";
        GstWebRTCSessionDescription *created = nullptr;
        if (reply && gst_structure_has_field(reply, field)) {
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &created, nullptr);
        }
        const auto description = GstRef<GstWebRTCSessionDescription>::adopt(created);
        if (!description) {
            answer.link().post([why = errorText(reply)](WebRtcPeer *peer) {
                emit peer->failed(QStringLiteral("could not create a description: ") + why);
            });
            return;
        }
        const QString sdp = GStreamerToolkit::takeText(gst_sdp_message_as_text(description.get()->sdp));
        answer.link().post(
            [type = QString::fromLatin1(field), sdp](WebRtcPeer *peer) { peer->onLocalDescription(type, sdp); });
    }

    static void onLocalDescriptionSet(GstPromise *promise, gpointer data)
    {
        const Answer answer(promise, data);
        const QString why = errorText(answer.reply());
        answer.link().post([why](WebRtcPeer *peer) { peer->onLocalDescriptionSet(why); });
    }

    static void onRemoteDescriptionSet(GstPromise *promise, gpointer data)
    {
        const Answer answer(promise, data);
        const QString why = errorText(answer.reply());
        answer.link().post([why](WebRtcPeer *peer) {
            if (!why.isEmpty()) {
                emit peer->failed(QStringLiteral("the remote description was refused: ") + why);
                return;
            }
            GstWebRTCSignalingState state;
            g_object_get(peer->m_webrtc, "signaling-state", &state, nullptr);
            if (state == GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER) {
                peer->createAnswer();
            }
        });
    }

    // At once, on the thread that made the channel: a message may follow it
    // before the main thread has had a look.
    static void listenTo(GstWebRTCDataChannel *channel, const SharedLink &link)
    {
        GStreamerToolkit::connectSignal(channel, "on-open", onChannelOpen, link);
        GStreamerToolkit::connectSignal(channel, "on-message-data", onChannelData, link);
        GStreamerToolkit::connectSignal(channel, "on-message-string", onChannelString, link);
    }

    static void onDataChannel(GstElement *, GstWebRTCDataChannel *channel, SharedLink *link)
    {
        listenTo(channel, *link);
        (*link)->post(
            [held = GstRef<GstWebRTCDataChannel>::ref(channel)](WebRtcPeer *peer) { peer->wireDataChannel(held); });
    }

    static void onChannelOpen(GstWebRTCDataChannel *channel, SharedLink *link)
    {
        (*link)->post([label = labelOf(channel)](WebRtcPeer *peer) { emit peer->dataChannelOpen(label); });
    }

    static void onChannelData(GstWebRTCDataChannel *channel, GBytes *bytes, SharedLink *link)
    {
        gsize size = 0;
        const auto *raw = static_cast<const char *>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
        (*link)->post([label = labelOf(channel), payload = QByteArray(raw, qsizetype(size))](WebRtcPeer *peer) {
            emit peer->dataReceived(label, payload);
        });
    }

    static void onChannelString(GstWebRTCDataChannel *channel, gchar *text, SharedLink *link)
    {
        (*link)->post([label = labelOf(channel), payload = QByteArray(text)](WebRtcPeer *peer) {
            emit peer->dataReceived(label, payload);
        });
    }

    static void onPadAdded(GstElement *, GstPad *pad, SharedLink *link)
    {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
            return;
        }
        linkIncoming(pad, *link);
    }

    struct Incoming
    {
        SharedLink link;
        QString mid;
        std::shared_ptr<SoundConcealment> concealment = std::make_shared<SoundConcealment>();
        std::shared_ptr<LostPacketLength> lostPacketLength = std::make_shared<LostPacketLength>();
        std::shared_ptr<ReceivedSoundTimes> times = std::make_shared<ReceivedSoundTimes>(int(kReceivedSampleRate));
        // The thread last raised to decode this sound; asked once per thread.
        std::shared_ptr<std::atomic<pid_t>> raisedThread = std::make_shared<std::atomic<pid_t>>(0);
        // This video's picture on its way to the main thread.
        std::shared_ptr<PendingFrame> pendingFrame = std::make_shared<PendingFrame>();
    };

    static void linkIncoming(GstPad *pad, const SharedLink &link)
    {
        const auto webrtc = GstRef<GstElement>::adopt(gst_pad_get_parent_element(pad));
        const auto pipeline = GstRef<GstElement>::adopt(GST_ELEMENT(gst_element_get_parent(webrtc.get())));
        auto caps = GstRef<GstCaps>::adopt(gst_pad_get_current_caps(pad));
        if (!caps) {
            caps = GstRef<GstCaps>::adopt(gst_pad_query_caps(pad, nullptr));
        }
        const gchar *media = gst_structure_get_string(gst_caps_get_structure(caps.get(), 0), "media");
        const bool isVideo = g_strcmp0(media, "video") == 0;
        const Incoming incoming {link, midOf(pad)};
        GstElement *decoder = gst_element_factory_make("decodebin", nullptr);
        GStreamerToolkit::connectSignal(GST_BIN(decoder), "element-added", onDecoderElement, incoming);
        GStreamerToolkit::connectSignal(decoder, "pad-added", onDecodedPad, incoming);
        gst_bin_add(GST_BIN(pipeline.get()), decoder);
        gst_element_sync_state_with_parent(decoder);
        const auto sink = GstRef<GstPad>::adopt(gst_element_get_static_pad(decoder, "sink"));
        GStreamerToolkit::link(pad, sink.get(), incomingContext(pipeline.get(), incoming.mid));
        link->post([mid = incoming.mid, isVideo](WebRtcPeer *peer) {
            peer->logStep(QStringLiteral("%1 arrives on %2").arg(isVideo ? "video" : "sound", mid));
            emit peer->trackAdded(mid, isVideo);
        });
    }

    // The pipeline bears the peer's name. A received track that does not link
    // is heard or seen as nothing, which the log then tells.
    static QString incomingContext(GstElement *pipeline, const QString &mid)
    {
        return QStringLiteral("%1: received track %2").arg(QString::fromUtf8(GST_OBJECT_NAME(pipeline)), mid);
    }

    // Opus rebuilds a lost packet from the repair data its successor carries,
    // and conceals one it cannot rebuild; the decoder reads the repair data
    // only while it conceals. The jitter buffer tells of each lost packet,
    // which reaches the decoder as a gap of whole packets (LostPacketLength);
    // where the decoder's concealment is weaker than the sound it stands in
    // for, SoundConcealment carries the sound on instead. The playout places the concealed sound at the gap's
    // own time (PlayoutPlacement), so that the concealment of an outage
    // never delays the sound after it.
    // The sound's times reach the decoder as the sender's timestamps space
    // them (ReceivedSoundTimes), never with a jump of the jitter buffer's
    // own that the playout would leave silent.
    //
    // A picture that lost a packet nobody sent again would decode as smears
    // of the frames it refers to, and so would every frame after it until a
    // key frame: none of them is shown, the view keeps the last whole one, and
    // a key frame is asked for at once.
    static void onDecoderElement(GstBin *, GstElement *element, Incoming *incoming)
    {
        GstElementFactory *factory = gst_element_get_factory(element);
        const char *kind = factory ? GST_OBJECT_NAME(factory) : "";
        if (g_strcmp0(kind, "rtpvp8depay") == 0) {
            g_object_set(element, "wait-for-keyframe", TRUE, "request-keyframe", TRUE, nullptr);
        } else if (g_strcmp0(kind, "vp8dec") == 0) {
            g_object_set(element, "discard-corrupted-frames", TRUE, "automatic-request-sync-points", TRUE, nullptr);
        } else if (g_strcmp0(kind, "rtpopusdepay") == 0) {
            const auto sink = GstRef<GstPad>::adopt(gst_element_get_static_pad(element, "sink"));
            gst_pad_add_probe(sink.get(),
                              GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              keepSenderTimes, GStreamerToolkit::hold(*incoming), GStreamerToolkit::release<Incoming>);
        } else if (g_strcmp0(kind, "opusdec") == 0) {
            g_object_set(element, "plc", TRUE, "use-inband-fec", TRUE, nullptr);
            const auto sink = GstRef<GstPad>::adopt(gst_element_get_static_pad(element, "sink"));
            gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, noteGap,
                              GStreamerToolkit::hold(*incoming), GStreamerToolkit::release<Incoming>);
            gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, notePacket, GStreamerToolkit::hold(*incoming),
                              GStreamerToolkit::release<Incoming>);
        }
    }

    static GstPadProbeReturn keepSenderTimes(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        ReceivedSoundTimes &times = *GStreamerToolkit::held<Incoming>(data).times;
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            if (!GST_BUFFER_PTS_IS_VALID(buffer) || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
                return GST_PAD_PROBE_OK;
            }
            const guint32 timestamp = gst_rtp_buffer_get_timestamp(&rtp);
            gst_rtp_buffer_unmap(&rtp);
            const GstClockTime played = times.packet(timestamp, GST_BUFFER_PTS(buffer));
            if (played != GST_BUFFER_PTS(buffer)) {
                buffer = gst_buffer_make_writable(buffer);
                GST_BUFFER_PTS(buffer) = played;
                GST_PAD_PROBE_INFO_DATA(info) = buffer;
            }
            return GST_PAD_PROBE_OK;
        }
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        const GstStructure *lost = gst_event_get_structure(event);
        GstClockTime at = GST_CLOCK_TIME_NONE;
        if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM || !lost
            || !gst_structure_has_name(lost, "GstRTPPacketLost")
            || !gst_structure_get_clock_time(lost, "timestamp", &at) || times.loss(at) == at) {
            return GST_PAD_PROBE_OK;
        }
        event = gst_event_make_writable(event);
        gst_structure_set(gst_event_writable_structure(event), "timestamp", G_TYPE_UINT64, guint64(times.loss(at)),
                          nullptr);
        GST_PAD_PROBE_INFO_DATA(info) = event;
        return GST_PAD_PROBE_OK;
    }

    static GstPadProbeReturn notePacket(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            GStreamerToolkit::held<Incoming>(data).lostPacketLength->notePacket(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }

    static GstPadProbeReturn noteGap(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_GAP) {
            const Incoming &incoming = GStreamerToolkit::held<Incoming>(data);
            GstClockTime start = GST_CLOCK_TIME_NONE;
            GstClockTime duration = GST_CLOCK_TIME_NONE;
            gst_event_parse_gap(event, &start, &duration);
            const GstClockTime concealed = incoming.lostPacketLength->wholePackets(
                GST_CLOCK_TIME_IS_VALID(duration) ? std::optional<qint64>(duration) : std::nullopt);
            if (concealed != duration) {
                GstEvent *whole = gst_event_new_gap(start, concealed);
                gst_event_set_seqnum(whole, gst_event_get_seqnum(event));
                gst_event_unref(event);
                GST_PAD_PROBE_INFO_DATA(info) = whole;
            }
            incoming.link->concealedSamples += gst_util_uint64_scale(concealed, kReceivedSampleRate, GST_SECOND);
            if (GST_CLOCK_TIME_IS_VALID(start)) {
                incoming.concealment->noteGap(qint64(start), qint64(concealed));
            }
        }
        return GST_PAD_PROBE_OK;
    }

    static void onDecodedPad(GstElement *decoder, GstPad *pad, Incoming *incoming)
    {
        const auto caps = GstRef<GstCaps>::adopt(gst_pad_query_caps(pad, nullptr));
        const bool isVideo = g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)), "video/");
        // A picture that never shows is told apart from one never received.
        incoming->link->post(
            [mid = incoming->mid](WebRtcPeer *peer) { peer->logStep(mid + QStringLiteral(" decodes")); });
        // On the thread that decodes: each sink takes its sample at once (a
        // picture is posted on, a sound goes to the speakers), so a queue
        // would only hand every buffer to one more thread.
        const char *description = isVideo
            ? "videoconvert ! capsfilter caps=\"video/x-raw,format=BGRx\" ! "
              "appsink name=out sync=false max-buffers=2 drop=true"
            : "audioconvert ! audioresample ! "
              "capsfilter caps=\"audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved\" ! "
              "appsink name=out sync=false";
        GError *error = nullptr;
        GstElement *bin = gst_parse_bin_from_description(description, TRUE, &error);
        if (!bin) {
            g_clear_error(&error);
            return;
        }
        const auto sink = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "out"));
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = isVideo ? onVideoSample : onAudioSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, GStreamerToolkit::hold(*incoming),
                                   GStreamerToolkit::release<Incoming>);
        const auto pipeline = GstRef<GstElement>::adopt(GST_ELEMENT(gst_element_get_parent(decoder)));
        gst_bin_add(GST_BIN(pipeline.get()), bin);
        gst_element_sync_state_with_parent(bin);
        const auto binSink = GstRef<GstPad>::adopt(gst_element_get_static_pad(bin, "sink"));
        GStreamerToolkit::link(pad, binSink.get(), incomingContext(pipeline.get(), incoming->mid));
    }

    static GstFlowReturn onAudioSample(GstAppSink *sink, gpointer data)
    {
        const Incoming &incoming = GStreamerToolkit::held<Incoming>(data);
        // The thread that decodes a sound hands it to the speakers too: it
        // runs ahead of ordinary work, as the playout's own threads do.
        if (const pid_t thread = gettid(); incoming.raisedThread->exchange(thread) != thread) {
            AudioThreadPriority::raiseCurrentThread();
        }
        const auto sample = GstRef<GstSample>::adopt(gst_app_sink_pull_sample(sink));
        if (!sample) {
            return GST_FLOW_EOS;
        }
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample.get());
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            QByteArray pcm(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
            gst_buffer_unmap(buffer, &map);
            if (GST_BUFFER_PTS_IS_VALID(buffer)) {
                incoming.concealment->take(qint64(GST_BUFFER_PTS(buffer)), pcm);
            }
            incoming.link->receivedSamples += quint64(pcm.size() / 2);
            incoming.link->deliverAudio(incoming.mid, pcm, dueIn(GST_ELEMENT(sink), sample.get()));
        }
        return GST_FLOW_OK;
    }

    // How long after now the jitter buffer meant the sample to be played: a
    // sample is stamped with its packet's arrival, and played once the
    // jitter buffer's latency has passed; the sink takes it at once.
    static std::optional<std::chrono::nanoseconds> dueIn(GstElement *sink, GstSample *sample)
    {
        const GstSegment *segment = gst_sample_get_segment(sample);
        const GstClockTime timestamp = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
        const GstClockTime now = gst_element_get_current_running_time(sink);
        if (!segment || !GST_CLOCK_TIME_IS_VALID(timestamp) || !GST_CLOCK_TIME_IS_VALID(now)) {
            return std::nullopt;
        }
        const GstClockTime arrived = gst_segment_to_running_time(segment, GST_FORMAT_TIME, timestamp);
        if (!GST_CLOCK_TIME_IS_VALID(arrived)) {
            return std::nullopt;
        }
        return std::chrono::nanoseconds(qint64(arrived + kJitterBufferLatency * GST_MSECOND) - qint64(now));
    }

    static GstFlowReturn onVideoSample(GstAppSink *sink, gpointer data)
    {
        const Incoming &incoming = GStreamerToolkit::held<Incoming>(data);
        const auto sample = GstRef<GstSample>::adopt(gst_app_sink_pull_sample(sink));
        if (!sample) {
            return GST_FLOW_EOS;
        }
        const GstStructure *format = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
        int width = 0;
        int height = 0;
        gst_structure_get_int(format, "width", &width);
        gst_structure_get_int(format, "height", &height);
        GstBuffer *buffer = gst_sample_get_buffer(sample.get());
        if (width <= 0 || height <= 0 || !buffer) {
            return GST_FLOW_OK;
        }
        // The frame reads the decoded buffer in place.
        const int stride = int(gst_buffer_get_size(buffer) / gsize(height));
        QImage frame = GStreamerToolkit::imageOf(buffer, QSize(width, height), stride);
        if (!frame.isNull() && incoming.pendingFrame->put(std::move(frame))) {
            incoming.link->post([mid = incoming.mid, pending = incoming.pendingFrame](WebRtcPeer *peer) {
                emit peer->videoReceived(mid, pending->take());
            });
        }
        return GST_FLOW_OK;
    }

    // The session sends each feedback event to every sender: the first
    // sender to see it hands it on.
    static GstPadProbeReturn onUpstreamEvent(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        GstEvent *event = gst_pad_probe_info_get_event(info);
        const GstStructure *feedback = gst_event_get_structure(event);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM || !feedback
            || !gst_structure_has_name(feedback, "RTPTWCCPackets")) {
            return GST_PAD_PROBE_OK;
        }
        PeerLink &link = linkOf(data);
        if (link.isNewFeedback(gst_event_get_seqnum(event))) {
            link.post([packets = transportPacketsOf(feedback, link.sentTimes)](WebRtcPeer *peer) {
                emit peer->transportFeedback(packets);
            });
        }
        return GST_PAD_PROBE_OK;
    }

    // On whichever thread webrtcbin answers: what each sending stream sent
    // and the loss its latest receiver report gave, by SSRC.
    static void onStats(GstPromise *promise, gpointer data)
    {
        const Answer answer(promise, data);
        QHash<quint32, SendReport> bySsrc;
        if (const GstStructure *reply = answer.reply()) {
            gst_structure_foreach(reply, readSendStat, &bySsrc);
        }
        answer.link().post([bySsrc](WebRtcPeer *peer) { peer->onStatsCollected(bySsrc); });
    }

    static gboolean readSendStat(GQuark, const GValue *value, gpointer data)
    {
        auto &bySsrc = *static_cast<QHash<quint32, SendReport> *>(data);
        if (!GST_VALUE_HOLDS_STRUCTURE(value)) {
            return TRUE;
        }
        const GstStructure *stat = gst_value_get_structure(value);
        GstWebRTCStatsType type {};
        guint ssrc = 0;
        if (!gst_structure_get(stat, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)
            || !gst_structure_get_uint(stat, "ssrc", &ssrc)) {
            return TRUE;
        }
        guint64 bytes = 0;
        double takenAt = 0; // milliseconds
        double fraction = 0;
        gint64 lost = 0;
        if (type == GST_WEBRTC_STATS_OUTBOUND_RTP && gst_structure_get_uint64(stat, "bytes-sent", &bytes)
            && gst_structure_get_double(stat, "timestamp", &takenAt)) {
            bySsrc[ssrc].bytesSent = bytes;
            bySsrc[ssrc].takenAt = std::chrono::microseconds(qint64(takenAt * 1000));
            guint64 packets = 0;
            if (gst_structure_get_uint64(stat, "packets-sent", &packets)) {
                bySsrc[ssrc].packetsSent = packets;
            }
        } else if (type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP
                   && gst_structure_get_double(stat, "fraction-lost", &fraction)
                   && gst_structure_get_int64(stat, "packets-lost", &lost)) {
            bySsrc[ssrc].fractionLost = fraction;
            bySsrc[ssrc].packetsLost = lost;
        }
        return TRUE;
    }

    // The thread that feeds the microphone's sound to its encoder runs ahead
    // of ordinary work, as the capture that hands it the sound does; so does
    // a thread that decoded sound (onAudioSample), and the connection's own
    // threads that carry received packets from the network to the jitter
    // buffers: held up behind ordinary work, they hand the decoder a tenth
    // of a second of sound at once, after its place at the playout has
    // passed. They only move packets; pictures are decoded on threads of
    // their own. Each goes back to the pool ordinary, told from the thread
    // itself.
    static void followSoundThread(GstMessage *message)
    {
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS) {
            return;
        }
        GstStreamStatusType type {};
        GstElement *owner = nullptr;
        gst_message_parse_stream_status(message, &type, &owner);
        if (type == GST_STREAM_STATUS_TYPE_ENTER && (feedsSound(owner) || carriesPackets(owner))) {
            AudioThreadPriority::raiseCurrentThread();
        } else if (type == GST_STREAM_STATUS_TYPE_LEAVE) {
            AudioThreadPriority::restoreCurrentThread();
        }
    }

    static bool feedsSound(GstElement *element)
    {
        if (!element || g_strcmp0(GST_OBJECT_NAME(element), "feed") != 0) {
            return false;
        }
        GstCaps *caps = nullptr;
        g_object_get(element, "caps", &caps, nullptr);
        const auto held = GstRef<GstCaps>::adopt(caps);
        return caps && gst_caps_get_size(caps) > 0
            && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    }

    // The network's source, and the queue webrtcbin receives through, whose
    // thread decrypts the packets and hands them to the jitter buffers.
    static bool carriesPackets(GstElement *element)
    {
        if (!element) {
            return false;
        }
        GstElementFactory *factory = gst_element_get_factory(element);
        const char *kind = factory ? GST_OBJECT_NAME(factory) : "";
        GstObject *parent = GST_OBJECT_PARENT(element);
        return g_strcmp0(kind, "nicesrc") == 0
            || (g_strcmp0(kind, "queue") == 0 && parent
                && g_strcmp0(G_OBJECT_TYPE_NAME(parent), "TransportReceiveBin") == 0);
    }

    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *dropped, gpointer data)
    {
        // A dropped message is the handler's to free; each one holds its
        // source, and so the whole pipeline, alive.
        const auto message = GstRef<GstMessage>::adopt(dropped);
        followSoundThread(message.get());
        const GStreamerToolkit::BusMessage read = GStreamerToolkit::readBusMessage(message.get());
        if (read.kind == GStreamerToolkit::BusMessage::Kind::error) {
            linkOf(data).post([read](WebRtcPeer *peer) { peer->onBusError(read.source, read.text); });
        }
        return GST_BUS_DROP;
    }
};

WebRtcPeer::WebRtcPeer(QString name, bool pinnedToLoopback, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{
    m_age.start();
    startGStreamer();
    DtlsCertificate::shared();
    auto link = std::make_shared<PeerLink>(this);
    m_link = link;
    m_pipeline = GstRef<GstElement>::sink(gst_pipeline_new(m_name.toUtf8().constData()));
    m_webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    if (!m_webrtc) {
        qFatal("GStreamer's webrtcbin is not installed (gstreamer1.0-plugins-bad, gstreamer1.0-nice)");
    }
    g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", kJitterBufferLatency,
                 nullptr);
    gst_bin_add(GST_BIN(m_pipeline.get()), m_webrtc);
    keepStreamsMapped(m_webrtc);
    askForLostPackets(m_webrtc);
    if (const auto rtpbin = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(m_webrtc), "rtpbin"))) {
        GStreamerToolkit::connectSignal(rtpbin.get(), "on-new-sender-ssrc", WebRtcPeerCallbacks::onNewSenderSsrc, link);
    }
    setUpIce(m_webrtc, pinnedToLoopback ? "127.0.0.1" : nullptr);
    using Callbacks = WebRtcPeerCallbacks;
    if (const auto ice = objectProperty<GstWebRTCICE>(m_webrtc, "ice-agent")) {
        if (const auto agent = niceAgentOf(ice.get())) {
            GStreamerToolkit::connectSignal(agent.get(), "new-selected-pair-full", Callbacks::onSelectedPair, link);
        }
    }
    GStreamerToolkit::connectSignal(m_webrtc, "on-ice-candidate", Callbacks::onIceCandidate, link);
    GStreamerToolkit::connectSignal(m_webrtc, "pad-added", Callbacks::onPadAdded, link);
    GStreamerToolkit::connectSignal(m_webrtc, "on-data-channel", Callbacks::onDataChannel, link);
    GStreamerToolkit::connectSignal(m_webrtc, "notify::connection-state", Callbacks::onConnectionState, link);
    GStreamerToolkit::connectSignal(m_webrtc, "notify::ice-connection-state", Callbacks::onIceConnectionState, link);
    GStreamerToolkit::connectSignal(GST_BIN(m_pipeline.get()), "deep-element-added", Callbacks::onElementAdded, link);
    WebRtcPeerCallbacks::followExistingTransports(GST_BIN(m_webrtc), link);
    const auto bus = GstRef<GstBus>::adopt(gst_pipeline_get_bus(GST_PIPELINE(m_pipeline.get())));
    gst_bus_set_sync_handler(bus.get(), Callbacks::onBusMessage, holdLink(link), releaseLink);
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        QTimer::singleShot(0, this, [this] { emit failed(QStringLiteral("the peer connection could not start")); });
    }
}

void WebRtcPeer::sendFeedbackPromptly()
{
    m_link->sendsFeedbackPromptly = true;
}

void WebRtcPeer::startGStreamer()
{
    GStreamerToolkit::start({"webrtcbin", "nicesrc", "opusenc", "vp8enc", "appsrc", "decodebin"});
}

WebRtcPeer::~WebRtcPeer()
{
    close();
}

void WebRtcPeer::close()
{
    if (m_closing) {
        return;
    }
    m_closing = true;
    m_link->detach();
    m_link->interruptQuestions();
    for (auto &[trackId, sender] : m_senders) {
        sender.feed->close();
    }
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_state = PeerConnectionState::closed;
}

quint64 WebRtcPeer::packetsReceived() const
{
    return m_link->packetsReceived;
}

WebRtcPeer::ReceivedSound WebRtcPeer::receivedSound() const
{
    return {.samples = qint64(m_link->receivedSamples.load()),
            .concealedSamples = qint64(m_link->concealedSamples.load())};
}

void WebRtcPeer::pinTo(const QString &address)
{
    setUpIce(m_webrtc, address.toUtf8().constData());
}

void WebRtcPeer::limitRoutesTo(MediaRoutes routes)
{
    switch (routes) {
    case MediaRoutes::all: break;
    case MediaRoutes::tcpOnly:
        if (const auto ice = objectProperty<GstWebRTCICE>(m_webrtc, "ice-agent")) {
            g_object_set(ice.get(), "ice-udp", FALSE, "ice-tcp", TRUE, nullptr);
            if (const auto agent = niceAgentOf(ice.get())) {
                g_object_set(agent.get(), "ice-udp", FALSE, "ice-tcp", TRUE, nullptr);
            }
        }
        break;
    case MediaRoutes::relaysOnly:
        g_object_set(m_webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
        break;
    }
}

void WebRtcPeer::receiveAudioWith(AudioReceiver receiver)
{
    m_link->receiveAudioWith(std::move(receiver));
}

void WebRtcPeer::setIceServers(const QList<IceServer> &servers)
{
    for (const IceServer &server : servers) {
        for (const QString &url : server.urls) {
            if (url.startsWith(QLatin1String("stun:"))) {
                const QString address = QStringLiteral("stun://") + url.mid(5);
                g_object_set(m_webrtc, "stun-server", address.toUtf8().constData(), nullptr);
            } else if (url.startsWith(QLatin1String("turn:")) || url.startsWith(QLatin1String("turns:"))) {
                gboolean added = FALSE;
                g_signal_emit_by_name(m_webrtc, "add-turn-server", turnAddress(url, server).toUtf8().constData(),
                                      &added);
                if (!added) {
                    Log::write(Log::Category::call,
                               QStringLiteral("%1: the TURN server %2 was refused").arg(m_name, url));
                }
            } else {
                Log::write(Log::Category::call,
                           QStringLiteral("%1: the ICE server %2 was not understood").arg(m_name, url));
            }
        }
    }
}

void WebRtcPeer::createDataChannel(const QString &label, bool ordered, int maxRetransmits)
{
    const auto options = GstRef<GstStructure>::adopt(
        maxRetransmits >= 0 ? gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, ordered, "max-retransmits",
                                                G_TYPE_INT, maxRetransmits, nullptr)
                            : gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, ordered, nullptr));
    GstWebRTCDataChannel *created = nullptr;
    g_signal_emit_by_name(m_webrtc, "create-data-channel", label.toUtf8().constData(), options.get(), &created);
    auto channel = GstRef<GstWebRTCDataChannel>::adopt(created);
    if (!channel) {
        Log::write(Log::Category::call, QStringLiteral("%1: no data channel %2").arg(m_name, label));
        return;
    }
    WebRtcPeerCallbacks::listenTo(channel.get(), m_link);
    wireDataChannel(std::move(channel));
}

void WebRtcPeer::wireDataChannel(GstRef<GstWebRTCDataChannel> channel)
{
    if (m_closing) {
        return;
    }
    const QString label = labelOf(channel.get());
    m_channels[label] = std::move(channel);
    if (isDataChannelOpen(label)) {
        // Channels the other side creates arrive open; "on-open" never fires
        // for them (GStreamer 1.22's webrtcbin).
        emit dataChannelOpen(label);
    }
}

bool WebRtcPeer::isDataChannelOpen(const QString &label) const
{
    const auto found = m_channels.find(label);
    if (found == m_channels.end()) {
        return false;
    }
    GstWebRTCDataChannelState state;
    g_object_get(found->second.get(), "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

bool WebRtcPeer::sendData(const QString &label, const QByteArray &bytes)
{
    if (!isDataChannelOpen(label)) {
        return false;
    }
    const auto data = GstRef<GBytes>::adopt(g_bytes_new(bytes.constData(), gsize(bytes.size())));
    g_signal_emit_by_name(m_channels[label].get(), "send-data", data.get());
    return true;
}

WebRtcPeer::Sender WebRtcPeer::addAudioSender(const QString &streamId, AudioEncoding encoding)
{
    const QString dtx = encoding.discontinuous ? QStringLiteral("true") : QStringLiteral("false");
    const QString bitrate = encoding.bitrate > 0 ? QStringLiteral(" bitrate=%1").arg(encoding.bitrate) : QString();
    const QByteArray description
        = QStringLiteral(
              "appsrc name=feed is-live=true format=time "
              "max-bytes=%4 leaky-type=downstream "
              "caps=\"audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved\" ! "
              "audioconvert ! audioresample ! "
              "level audio-level-meta=true post-messages=false ! "
              "opusenc name=encoder perfect-timestamp=true dtx=%1%2 inband-fec=true packet-loss-percentage=%3 ! "
              "rtpopuspay pt=111 dtx=%1 ! "
              "capsfilter name=rtp caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111,"
              "clock-rate=48000,encoding-params=(string)2,useinbandfec=(string)1,"
              "rtcp-fb-transport-cc=(boolean)true\"")
              .arg(dtx, bitrate)
              .arg(kExpectedAudioLoss)
              .arg(kMostQueuedAudioBytes)
              .toUtf8();
    m_offersRedundantAudio = m_offersRedundantAudio || encoding.redundant;
    return addSender(sendBinFrom(description), streamId, false);
}

WebRtcPeer::Sender WebRtcPeer::addVideoSender(const QString &streamId, QSize size, int frameRate, int bitrate)
{
    const QByteArray description
        = QStringLiteral(
              "appsrc name=feed is-live=true format=time max-buffers=2 leaky-type=downstream ! "
              "videoconvert ! videoscale ! "
              "capsfilter name=shape caps=\"video/x-raw,format=I420,width=%1,height=%2,pixel-aspect-ratio=1/1\" ! "
              "vp8enc name=encoder deadline=1 cpu-used=8 target-bitrate=%3 keyframe-max-dist=%4 %5 ! "
              "rtpvp8pay pt=96 picture-id-mode=15-bit ! "
              "capsfilter name=rtp caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,"
              "rtcp-fb-ccm-fir=(boolean)true,rtcp-fb-transport-cc=(boolean)true\"")
              .arg(size.width())
              .arg(size.height())
              .arg(bitrate)
              .arg(frameRate * 2)
              .arg(QLatin1String(kVideoRateControl))
              .toUtf8();
    Sender sender = addSender(sendBinFrom(description), streamId, true);
    sender.feed->limitFrameRate(frameRate);
    return sender;
}

// Each layer is scaled and encoded on a thread of its own; a layer that
// falls behind drops its oldest frame rather than holding up the others.
WebRtcPeer::Sender WebRtcPeer::addSimulcastVideoSender(const QString &streamId, QSize size, int frameRate, int bitrate)
{
    const QList<SimulcastLadder::Layer> ladder = SimulcastLadder::layersFor(size, bitrate);
    QList<SendLayer> layers;
    QString branches;
    QStringList ridsHighestFirst;
    for (const SimulcastLadder::Layer &layer : ladder) {
        const quint32 ssrc = QRandomGenerator::global()->bounded(1U, 0xffffffffU);
        const int layerRate = layer.mostFrameRate > 0 ? std::min(frameRate, layer.mostFrameRate) : frameRate;
        branches += QStringLiteral(
                        "split. ! valve name=valve_%1 ! "
                        "queue name=queue_%1 max-size-buffers=1 max-size-bytes=0 max-size-time=0 leaky=downstream ! "
                        "videoscale ! "
                        "capsfilter name=shape_%1 caps=\"video/x-raw,format=I420,width=%2,height=%3,"
                        "pixel-aspect-ratio=1/1\" ! "
                        "vp8enc name=encoder_%1 deadline=1 cpu-used=8 target-bitrate=%4 keyframe-max-dist=%5 %7 ! "
                        "rtpvp8pay name=payloader_%1 pt=96 picture-id-mode=15-bit ssrc=%6 ! layers. ")
                        .arg(layer.rid)
                        .arg(layer.size.width())
                        .arg(layer.size.height())
                        .arg(layer.bitrate)
                        .arg(layerRate * 2)
                        .arg(ssrc)
                        .arg(QLatin1String(kVideoRateControl));
        ridsHighestFirst.prepend(layer.rid);
        layers.append(SendLayer {.layer = layer, .ssrc = ssrc, .bitrate = layer.bitrate, .isWanted = true});
    }
    const QByteArray description
        = QStringLiteral("appsrc name=feed is-live=true format=time max-buffers=2 leaky-type=downstream ! "
                         "videoconvert ! tee name=split %1"
                         "rtpfunnel name=layers ! "
                         "capsfilter name=rtp caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96,"
                         "clock-rate=90000,rtcp-fb-ccm-fir=(boolean)true,rtcp-fb-transport-cc=(boolean)true\"")
              .arg(branches)
              .toUtf8();
    GstElement *bin = sendBinFrom(description);
    for (const SimulcastLadder::Layer &layer : ladder) {
        if (layer.mostFrameRate > 0 && layer.mostFrameRate < frameRate) {
            const auto queue
                = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), layerElement("queue", layer.rid)));
            const auto paced = GstRef<GstPad>::adopt(gst_element_get_static_pad(queue.get(), "src"));
            gst_pad_add_probe(paced.get(), GST_PAD_PROBE_TYPE_BUFFER, paceFrames,
                              new FramePacer {.interval = GST_SECOND / guint64(layer.mostFrameRate)},
                              [](gpointer pacer) { delete static_cast<FramePacer *>(pacer); });
        }
    }
    const QString mid = QStringLiteral("layers%1").arg(m_simulcastTracks++);
    describeLayers(bin, mid, ridsHighestFirst);
    for (const SendLayer &layer : layers) {
        const auto payloader
            = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), layerElement("payloader", layer.layer.rid)));
        writeExtension(payloader.get(), kTransportWideExtension, kTransportWideExtensionId);
        writeExtension(payloader.get(), kMidExtension, kMidExtensionId, "mid", mid);
        writeExtension(payloader.get(), kStreamIdExtension, kStreamIdExtensionId, "rid", layer.layer.rid);
    }
    Sender sender = addSender(bin, streamId, true);
    describeTrackId(bin, streamId, sender.trackId);
    sender.feed->limitFrameRate(frameRate);
    SendBin &added = m_senders.at(sender.trackId);
    added.layers = layers;
    added.mid = mid;
    added.bitrate = SimulcastLadder::totalBitrate(ladder);
    return sender;
}

QList<SimulcastLadder::Layer> WebRtcPeer::videoLayers(const QString &trackId) const
{
    QList<SimulcastLadder::Layer> layers;
    if (const auto found = m_senders.find(trackId); found != m_senders.end()) {
        for (const SendLayer &layer : found->second.layers) {
            layers.append(layer.layer);
        }
    }
    return layers;
}

void WebRtcPeer::setVideoLayersWanted(const QString &trackId, const QList<bool> &wanted)
{
    const auto found = m_senders.find(trackId);
    if (found == m_senders.end() || found->second.layers.isEmpty()) {
        return;
    }
    for (qsizetype i = 0; i < found->second.layers.size(); ++i) {
        found->second.layers[i].isWanted = wanted.value(i);
    }
    shareLayerBitrate(trackId);
}

int WebRtcPeer::sentLayersBitrate(const QString &trackId) const
{
    const auto found = m_senders.find(trackId);
    if (found == m_senders.end()) {
        return 0;
    }
    const QList<SendLayer> &layers = found->second.layers;
    int sum = 0;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        const bool isFull = i == layers.size() - 1;
        if (found->second.isSingleLayer ? isFull : layers[i].isWanted) {
            sum += layers[i].layer.bitrate;
        }
    }
    return sum;
}

// The track's bitrate shared among the layers anyone receives (the full one
// alone where the answer took no other); a layer given none drops its frames
// before they are scaled or encoded, and one given some again starts on a
// key frame.
void WebRtcPeer::shareLayerBitrate(const QString &trackId)
{
    SendBin &sender = m_senders.at(trackId);
    QList<SimulcastLadder::Layer> ladder;
    QList<bool> wanted;
    for (qsizetype i = 0; i < sender.layers.size(); ++i) {
        ladder.append(sender.layers[i].layer);
        const bool isFull = i == sender.layers.size() - 1;
        wanted.append(sender.isSingleLayer ? isFull : sender.layers[i].isWanted);
    }
    const QList<int> shares = SimulcastLadder::shareBitrate(sender.bitrate, ladder, wanted);
    for (qsizetype i = 0; i < sender.layers.size(); ++i) {
        SendLayer &layer = sender.layers[i];
        const bool wasEncoded = layer.bitrate > 0;
        layer.bitrate = shares[i];
        GstElement *encoder = senderElement(trackId, layerElement("encoder", layer.layer.rid));
        GstElement *valve = senderElement(trackId, layerElement("valve", layer.layer.rid));
        if (!encoder || !valve) {
            continue;
        }
        if (layer.bitrate > 0) {
            g_object_set(encoder, "target-bitrate", layer.bitrate, nullptr);
        }
        g_object_set(valve, "drop", gboolean(layer.bitrate == 0), nullptr);
        if (!wasEncoded && layer.bitrate > 0) {
            askForKeyFrame(encoder);
        }
    }
}

void WebRtcPeer::onKeyFramesAsked(const QList<quint32> &ssrcs)
{
    for (const auto &[trackId, sender] : m_senders) {
        for (const SendLayer &layer : sender.layers) {
            if (!ssrcs.contains(layer.ssrc)) {
                continue;
            }
            if (GstElement *encoder = senderElement(trackId, layerElement("encoder", layer.layer.rid))) {
                askForKeyFrame(encoder);
            }
        }
    }
}

// A receiver that refuses the layers takes the track as one stream: the
// full layer goes on alone. A track added after the answered offer was made
// waits for the answer to the next.
void WebRtcPeer::takeAnsweredLayers(const QString &answer)
{
    for (auto &[trackId, sender] : m_senders) {
        if (sender.layers.isEmpty() || sender.isSingleLayer
            || LiveKitProtocol::takesSimulcast(answer, sender.mid).value_or(true)) {
            continue;
        }
        sender.isSingleLayer = true;
        logStep(QStringLiteral("the answer takes %1 in one layer").arg(trackId));
        shareLayerBitrate(trackId);
    }
}

GstElement *WebRtcPeer::sendBinFrom(const QByteArray &description)
{
    GError *error = nullptr;
    GstElement *bin = gst_parse_bin_from_description(description.constData(), TRUE, &error);
    if (!bin) {
        const QString why = GStreamerToolkit::takeErrorText(error);
        qFatal("a sending pipeline does not build: %s", qPrintable(why));
    }
    return bin;
}

WebRtcPeer::Sender WebRtcPeer::addSender(GstElement *bin, const QString &streamId, bool isVideo)
{
    if (!isVideo) {
        sendAudioLevel(bin);
    }
    sendTransportWideNumbers(bin);
    auto feed = std::make_shared<MediaFeed>(GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "feed")));
    gst_bin_add(GST_BIN(m_pipeline.get()), bin);
    const auto source = GstRef<GstPad>::adopt(gst_element_get_static_pad(bin, "src"));
    auto sink = GstRef<GstPad>::adopt(gst_element_request_pad_simple(m_webrtc, "sink_%u"));
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink.get()), "msid")) {
        g_object_set(sink.get(), "msid", streamId.toUtf8().constData(), nullptr);
    }
    if (!GStreamerToolkit::link(source.get(), sink.get(), QStringLiteral("%1: sending track").arg(m_name))) {
        gst_bin_remove(GST_BIN(m_pipeline.get()), bin);
        gst_element_release_request_pad(m_webrtc, sink.get());
        throw MediaRoomError(MediaRoomError::Kind::internal,
                             QStringLiteral("The %1 could not be sent to the media server")
                                 .arg(isVideo ? QStringLiteral("video") : QStringLiteral("sound")));
    }
    QString trackId;
    if (const auto transceiver = objectProperty<GstWebRTCRTPTransceiver>(sink.get(), "transceiver")) {
        // A lost video packet is sent again when the server asks for it.
        g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack",
                     gboolean(isVideo), nullptr);
        trackId = GStreamerToolkit::textProperty(transceiver.get(), "name");
    }
    gst_pad_add_probe(source.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, WebRtcPeerCallbacks::onUpstreamEvent,
                      holdLink(m_link), releaseLink);
    if (isVideo) {
        gst_pad_add_probe(source.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          WebRtcPeerCallbacks::onVideoPacketsOut, holdLink(m_link), releaseLink);
    }
    gst_element_sync_state_with_parent(bin);
    SendBin &added = m_senders[trackId];
    added.bin = bin;
    added.sinkPad = std::move(sink);
    added.feed = feed;
    return Sender {trackId, feed};
}

void WebRtcPeer::removeSender(const QString &trackId)
{
    const auto found = m_senders.find(trackId);
    if (found == m_senders.end()) {
        return;
    }
    const SendBin sender = std::move(found->second);
    m_senders.erase(found);
    sender.feed->close();
    if (const auto transceiver = objectProperty<GstWebRTCRTPTransceiver>(sender.sinkPad.get(), "transceiver")) {
        g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
    }
    // webrtcbin holds back what reaches a track no offer took yet, and the
    // track's streaming thread waits in its pad until the pad flushes:
    // stopping the track would wait for that thread for ever.
    gst_pad_set_active(sender.sinkPad.get(), FALSE);
    const auto source = GstRef<GstPad>::adopt(gst_element_get_static_pad(sender.bin, "src"));
    gst_pad_unlink(source.get(), sender.sinkPad.get());
    gst_element_set_state(sender.bin, GST_STATE_NULL);
    m_link->resending.forget(source.get());
    gst_bin_remove(GST_BIN(m_pipeline.get()), sender.bin);
    gst_element_release_request_pad(m_webrtc, sender.sinkPad.get());
}

void WebRtcPeer::negotiate()
{
    if (m_closing) {
        return;
    }
    if (m_offerOut) {
        m_offerWanted = true;
        return;
    }
    m_offerOut = true;
    offerWhenSendersReady(100);
}

bool WebRtcPeer::sendersHaveCaps() const
{
    for (const auto &[trackId, sender] : m_senders) {
        if (!gst_pad_has_current_caps(sender.sinkPad.get())) {
            return false;
        }
    }
    return true;
}

void WebRtcPeer::offerWhenSendersReady(int attemptsLeft)
{
    if (m_closing) {
        return;
    }
    // webrtcbin writes a sender's ssrc and msid lines only from its caps; a
    // sender that never gets any (a microphone that stays silent) is offered
    // without them after two seconds rather than holding up the call. Seen
    // with GStreamer 1.22; the wait can go once webrtcbin writes those lines
    // for a sender whose caps have not arrived.
    if (!sendersHaveCaps() && attemptsLeft > 0) {
        QTimer::singleShot(20, this, [this, attemptsLeft] { offerWhenSendersReady(attemptsLeft - 1); });
        return;
    }
    g_signal_emit_by_name(m_webrtc, "create-offer", nullptr,
                          promiseTo(WebRtcPeerCallbacks::onDescriptionCreated, m_link).get());
    if (!sendersHaveCaps()) {
        offerAgainWhenSendersReady(kLateSenderChecks);
    }
}

// A server that routes media by the offered ssrc drops everything a sender
// offered without one sends (a camera slow to give its first frame on a busy
// computer), so its lines follow in another offer once it has them.
void WebRtcPeer::offerAgainWhenSendersReady(int checksLeft)
{
    if (m_closing || checksLeft <= 0) {
        return;
    }
    if (sendersHaveCaps()) {
        negotiate();
        return;
    }
    QTimer::singleShot(100, this, [this, checksLeft] { offerAgainWhenSendersReady(checksLeft - 1); });
}

void WebRtcPeer::createAnswer()
{
    g_signal_emit_by_name(m_webrtc, "create-answer", nullptr,
                          promiseTo(WebRtcPeerCallbacks::onDescriptionCreated, m_link).get());
}

void WebRtcPeer::onLocalDescription(const QString &type, const QString &created)
{
    const bool isOffer = type == QLatin1String("offer");
    QString shaped = created;
    if (!isOffer && m_shapeAnswer) {
        shaped = m_shapeAnswer(created);
    } else if (isOffer && m_offersRedundantAudio) {
        shaped = LiveKitProtocol::offerWithRed(created);
    }
    const QString sdp = DtlsCertificate::shared().describedIn(shaped);
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message);
    // The description takes the message.
    const auto description = GstRef<GstWebRTCSessionDescription>::adopt(
        gst_webrtc_session_description_new(isOffer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message));
    m_applyingLocal = {type, sdp};
    g_signal_emit_by_name(m_webrtc, "set-local-description", description.get(),
                          promiseTo(WebRtcPeerCallbacks::onLocalDescriptionSet, m_link).get());
}

// The description goes out only once webrtcbin has taken it. A server that
// had our answer earlier could send media on a line webrtcbin has not yet
// wired to its receiver, and the first such packet stops the whole
// connection. Candidates found meanwhile follow the description. Seen with
// GStreamer 1.22, where such a packet stops the transport's receiving source
// (onBusError); waiting stays right even once it no longer does.
void WebRtcPeer::onLocalDescriptionSet(const QString &why)
{
    if (!m_applyingLocal) {
        return;
    }
    const auto [type, sdp] = *std::exchange(m_applyingLocal, std::nullopt);
    if (!why.isEmpty()) {
        emit failed(QStringLiteral("the local description was refused: ") + why);
        return;
    }
    m_localDescription = sdp;
    emit localDescriptionCreated(type, sdp);
    for (const auto &[mline, candidate] : std::exchange(m_heldCandidates, {})) {
        emit iceCandidate(mline, candidate);
    }
}

// A link-local address reaches nothing beyond this computer's own network
// segment, where the media server is not, and tells the server which
// hardware this computer has (its interface identifier).
void WebRtcPeer::onLocalCandidate(int mlineIndex, const QString &candidate)
{
    if (LiveKitProtocol::isLinkLocalCandidate(candidate)) {
        return;
    }
    if (m_applyingLocal) {
        m_heldCandidates.append({mlineIndex, candidate});
        return;
    }
    emit iceCandidate(mlineIndex, candidate);
}

void WebRtcPeer::setRemoteDescription(const QString &type, const QString &sdp)
{
    if (m_closing) {
        return;
    }
    const bool isOffer = type == QLatin1String("offer");
    if (!isOffer && type != QLatin1String("answer")) {
        emit failed(QStringLiteral("a remote description of type \"%1\"").arg(type.left(32)));
        return;
    }
    // Candidates kept back or sifted are taken out of the description, to
    // go the way of trickled ones.
    QList<LiveKitProtocol::Candidate> candidates;
    QString taken = sdp;
    if (m_serverCandidates != ServerCandidates::taken) {
        LiveKitProtocol::DescriptionCandidates parts = LiveKitProtocol::withoutCandidates(sdp);
        taken = std::move(parts.sdp);
        candidates = std::move(parts.candidates);
    }
    GstSDPMessage *created = nullptr;
    gst_sdp_message_new(&created);
    auto message = GstRef<GstSDPMessage>::adopt(created);
    const QByteArray text = taken.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(text.constData()), guint(text.size()),
                                     message.get())
            != GST_SDP_OK
        || gst_sdp_message_medias_len(message.get()) == 0) {
        emit failed(QStringLiteral("a remote description that does not parse"));
        return;
    }
    if (const QString ufrag = iceUfragOf(sdp); ufrag != m_remoteUfrag) {
        // An ICE restart: the new credentials' candidates are counted afresh.
        m_remoteUfrag = ufrag;
        m_remoteCandidates = 0;
        m_toldOfCandidateCap = false;
    }
    m_link->redTypes.learnFrom(taken);
    const auto description = GstRef<GstWebRTCSessionDescription>::adopt(gst_webrtc_session_description_new(
        isOffer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message.release()));
    g_signal_emit_by_name(m_webrtc, "set-remote-description", description.get(),
                          promiseTo(WebRtcPeerCallbacks::onRemoteDescriptionSet, m_link).get());
    for (const LiveKitProtocol::Candidate &candidate : candidates) {
        addIceCandidate(candidate.mlineIndex, candidate.candidate);
    }
    if (!isOffer) {
        m_link->resending.setAnswerTakesFormat(LiveKitProtocol::takesRetransmissionFormat(sdp));
        takeAnsweredLayers(sdp);
        m_offerOut = false;
        if (m_offerWanted) {
            m_offerWanted = false;
            negotiate();
        }
    }
}

void WebRtcPeer::addIceCandidate(int mlineIndex, const QString &candidate)
{
    if (m_closing || candidate.isEmpty() || mlineIndex < 0) {
        return;
    }
    if (m_serverCandidates == ServerCandidates::held) {
        if (m_heldServerCandidates.size() < kMostRemoteCandidates) {
            m_heldServerCandidates.append({mlineIndex, candidate});
        }
        return;
    }
    if (m_serverCandidates == ServerCandidates::onlyOverTcp && !LiveKitProtocol::isTcpCandidate(candidate)) {
        return;
    }
    if (m_remoteCandidates >= kMostRemoteCandidates) {
        if (!m_toldOfCandidateCap) {
            m_toldOfCandidateCap = true;
            logStep(QStringLiteral("the server's candidates beyond %1 are ignored").arg(kMostRemoteCandidates));
        }
        return;
    }
    ++m_remoteCandidates;
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(mlineIndex), candidate.toUtf8().constData());
}

void WebRtcPeer::holdServerCandidates()
{
    m_serverCandidates = ServerCandidates::held;
}

void WebRtcPeer::releaseServerCandidates(bool onlyOverTcp)
{
    if (m_serverCandidates != ServerCandidates::held) {
        return;
    }
    m_serverCandidates = onlyOverTcp ? ServerCandidates::onlyOverTcp : ServerCandidates::taken;
    if (onlyOverTcp) {
        logStep(QStringLiteral("ICE over TCP only"));
    }
    for (const auto &[mline, candidate] : std::exchange(m_heldServerCandidates, {})) {
        addIceCandidate(mline, candidate);
    }
}

void WebRtcPeer::onConnectionState(int state)
{
    const PeerConnectionState next = stateFrom(state);
    if (m_closing || next == m_state) {
        return;
    }
    m_state = next;
    logStep(QStringLiteral("connection ") + connectionStateName(next));
    emit stateChanged(next);
}

// How long each step of connecting took is what tells a slow network from a
// handshake that stalled.
void WebRtcPeer::logStep(const QString &step)
{
    Log::write(Log::Category::call, QStringLiteral("%1: %2 after %3 ms").arg(m_name, step).arg(m_age.elapsed()));
}

void WebRtcPeer::onBusError(const QString &source, const QString &message)
{
    // Elements inside webrtcbin report passing trouble as errors, such as the
    // SCTP encoder when the other side closes first; whether the connection
    // is lost is mostly what its state says. The one exception is the
    // transport's receiving source: once it stops (a stream webrtcbin failed
    // to link while an m-line was added), nothing more arrives on any track
    // although the state still reads connected, so the connection is given up
    // and the room joins again. Both seen with GStreamer 1.22, whose webrtcbin
    // neither recovers that source nor moves its connection state; the rejoin
    // can go once a stopped receiving source fails the connection there.
    if (m_closing) {
        return;
    }
    Log::write(Log::Category::call, QStringLiteral("%1: %2: %3").arg(m_name, source, message));
    if (source.startsWith(QLatin1String("nicesrc"))) {
        emit failed(QStringLiteral("the connection stopped receiving"));
    }
}

GstElement *WebRtcPeer::senderElement(const QString &trackId, const QByteArray &name) const
{
    const auto found = m_senders.find(trackId);
    // The sending bin keeps it for as long as the sender lives.
    return found == m_senders.end()
        ? nullptr
        : GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(found->second.bin), name.constData())).get();
}

void WebRtcPeer::setVideoBitrate(const QString &trackId, int bitrate)
{
    if (const auto found = m_senders.find(trackId); found != m_senders.end() && !found->second.layers.isEmpty()) {
        found->second.bitrate = bitrate;
        shareLayerBitrate(trackId);
    } else if (GstElement *encoder = senderElement(trackId, "encoder")) {
        g_object_set(encoder, "target-bitrate", bitrate, nullptr);
    }
}

void WebRtcPeer::setAudioBitrate(const QString &trackId, int bitrate)
{
    if (GstElement *encoder = senderElement(trackId, "encoder")) {
        g_object_set(encoder, "bitrate", bitrate, nullptr);
    }
}

void WebRtcPeer::setVideoShape(const QString &trackId, QSize size, int frameRate)
{
    const auto found = m_senders.find(trackId);
    if (found == m_senders.end()) {
        return;
    }
    const auto reshape = [](GstElement *shape, QSize size) {
        const auto caps = GstRef<GstCaps>::adopt(gst_caps_new_simple(
            "video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT,
            size.height(), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
        g_object_set(shape, "caps", caps.get(), nullptr);
    };
    QList<SendLayer> &layers = found->second.layers;
    if (layers.isEmpty()) {
        GstElement *shape = senderElement(trackId, "shape");
        if (!shape) {
            return;
        }
        reshape(shape, size);
    }
    for (SendLayer &layer : layers) {
        layer.layer.size = SimulcastLadder::sizeOf(layer.layer.rid, size);
        if (GstElement *shape = senderElement(trackId, layerElement("shape", layer.layer.rid))) {
            reshape(shape, layer.layer.size);
        }
    }
    found->second.feed->limitFrameRate(frameRate);
}

std::optional<VideoSenderSettings> WebRtcPeer::videoSenderSettings(const QString &trackId) const
{
    const auto found = m_senders.find(trackId);
    if (found == m_senders.end()) {
        return std::nullopt;
    }
    const QList<SendLayer> &layers = found->second.layers;
    const QString full = layers.isEmpty() ? QString() : layers.last().layer.rid;
    GstElement *shape = senderElement(trackId, full.isEmpty() ? QByteArray("shape") : layerElement("shape", full));
    GstElement *encoder
        = senderElement(trackId, full.isEmpty() ? QByteArray("encoder") : layerElement("encoder", full));
    if (!shape || !encoder) {
        return std::nullopt;
    }
    VideoSenderSettings settings;
    GstCaps *caps = nullptr;
    g_object_get(shape, "caps", &caps, nullptr);
    if (caps) {
        const GstStructure *structure = gst_caps_get_structure(caps, 0);
        int width = 0;
        int height = 0;
        gst_structure_get_int(structure, "width", &width);
        gst_structure_get_int(structure, "height", &height);
        settings.size = QSize(width, height);
        gst_caps_unref(caps);
    }
    g_object_get(encoder, "target-bitrate", &settings.bitrate, "keyframe-max-dist", &settings.keyFrameDistance,
                 nullptr);
    settings.frameRate = found->second.feed->frameRateLimit();
    if (!layers.isEmpty()) {
        settings.bitrate = 0;
        for (const SendLayer &layer : layers) {
            settings.bitrate += layer.bitrate;
            settings.layers.append({.rid = layer.layer.rid,
                                    .size = layer.layer.size,
                                    .bitrate = layer.bitrate,
                                    .isEncoded = layer.bitrate > 0});
        }
    }
    return settings;
}

void WebRtcPeer::setVideoPaused(const QString &trackId, bool paused)
{
    const auto found = m_senders.find(trackId);
    if (found == m_senders.end()) {
        return;
    }
    if (!paused) {
        // Whoever receives it now has nothing to decode from before a key
        // frame: each encoder makes its next frame one.
        if (GstElement *encoder = senderElement(trackId, "encoder")) {
            askForKeyFrame(encoder);
        }
        for (const SendLayer &layer : found->second.layers) {
            if (GstElement *encoder = senderElement(trackId, layerElement("encoder", layer.layer.rid))) {
                askForKeyFrame(encoder);
            }
        }
    }
    found->second.feed->setPaused(paused);
}

void WebRtcPeer::collectSendReports()
{
    if (m_closing) {
        return;
    }
    g_signal_emit_by_name(m_webrtc, "get-stats", nullptr, promiseTo(WebRtcPeerCallbacks::onStats, m_link).get());
}

void WebRtcPeer::onStatsCollected(const QHash<quint32, SendReport> &bySsrc)
{
    if (m_closing) {
        return;
    }
    QList<SendReport> reports;
    for (const auto &[trackId, sender] : m_senders) {
        if (!sender.layers.isEmpty()) {
            QList<quint32> ssrcs;
            for (const SendLayer &layer : sender.layers) {
                ssrcs.append(layer.ssrc);
            }
            if (const std::optional<SendReport> report = summedReport(ssrcs, bySsrc)) {
                reports.append(*report);
                reports.last().trackId = trackId;
            }
            continue;
        }
        const auto caps = GstRef<GstCaps>::adopt(gst_pad_get_current_caps(sender.sinkPad.get()));
        if (!caps) {
            continue;
        }
        const GstStructure *format = gst_caps_get_structure(caps.get(), 0);
        guint ssrc = 0;
        const bool hasSsrc = gst_structure_get_uint(format, "ssrc", &ssrc);
        const bool isVideo = g_strcmp0(gst_structure_get_string(format, "media"), "video") == 0;
        if (const auto found = bySsrc.constFind(ssrc); hasSsrc && found != bySsrc.cend()) {
            SendReport named = *found;
            named.trackId = trackId;
            named.isVideo = isVideo;
            reports.append(named);
        }
    }
    emit sendReportsCollected(reports);
}
