#pragma once

#include "platform/livekit/IceServer.h"
#include "platform/livekit/MediaFeed.h"
#include "platform/livekit/MediaRoutes.h"
#include "platform/livekit/SimulcastLadder.h"
#include "platform/livekit/VideoSenderSettings.h"
#include "platform/localmedia/GstRef.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

typedef struct _GstElement GstElement;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;
typedef struct _GstPad GstPad;
class PeerLink;

// How a sent Opus track is encoded.
struct AudioEncoding
{
    // Silence goes out as the odd comfort-noise packet.
    bool discontinuous = true;
    int bitrate = 0; // bits per second; 0: the encoder's own choice
    // Offered as RED ahead of plain Opus: where the answer takes it, each
    // packet carries a copy of the one before it, which rebuilds a lost one.
    bool redundant = false;
};

enum class PeerConnectionState { idle, connecting, connected, disconnected, failed, closed };

// The way to the server a connection's ICE settled on.
enum class IcePath { udp, tcp, relay };

// What one sending track has put on the wire, and what the far end last said
// of it in its receiver reports.
struct SendReport
{
    QString trackId;
    bool isVideo = false;
    quint64 bytesSent = 0;
    // When the count was taken, on the monotonic clock: rounds can reach the
    // main thread bunched together after it was busy, and a rate measured
    // between their arrivals would be far off.
    std::chrono::microseconds takenAt {0};
    // From the latest receiver report: the share lost over its interval (0
    // to 1), and the count lost since the stream began.
    std::optional<double> fractionLost;
    qint64 packetsLost = 0;
    // Packets put on the wire so far; 0 where the statistics give none.
    quint64 packetsSent = 0;
};

// One sent packet as the far end's transport-wide feedback tells of it.
struct TransportPacket
{
    std::chrono::microseconds sentAt {0}; // on our clock
    std::optional<std::chrono::microseconds> arrivedAt; // on the far end's clock; none when it was lost
    int size = 0; // bytes of payload
};

// One WebRTC peer connection on a GStreamer webrtcbin. GStreamer calls back on
// its own streaming threads; every callback copies what it needs and is
// re-posted here, so each signal of this class is emitted on the main thread,
// on a later turn of the event loop. Received sound alone stays on the
// streaming threads (receiveAudioWith). Only one offer of our own is out at a
// time: changes asked for meanwhile are folded into one more offer once the
// answer is in.
class WebRtcPeer : public QObject
{
    Q_OBJECT

public:
    // pinnedToLoopback: gather candidates on 127.0.0.1 only. Only for a media
    // server on this computer, whose candidates are loopback ones too. Throws
    // MediaRoomError as startGStreamer does.
    WebRtcPeer(QString name, bool pinnedToLoopback, QObject *parent = nullptr);
    ~WebRtcPeer() override;

    // Starts GStreamer and checks that the elements a peer connection is
    // built from are installed; throws MediaRoomError when they are not.
    static void startGStreamer();

    // Gathers candidates on this address alone, over UDP and TCP; before the
    // first offer or answer. For a media server on a private network of tests.
    void pinTo(const QString &address);
    // Before the first offer or answer.
    void limitRoutesTo(MediaRoutes routes);

    const QString &name() const { return m_name; }
    PeerConnectionState state() const { return m_state; }
    // Whether ICE ever found a path to the server that answered.
    bool hasReachedServer() const { return m_hasReachedServer; }
    // Packets that have come in from the network so far, of any kind; what
    // stands still while media is due tells of a path that stopped.
    quint64 packetsReceived() const;

    // Received sound so far, in 48 kHz samples, and how much of it the
    // decoder made up for lost packets.
    struct ReceivedSound
    {
        qint64 samples = 0;
        qint64 concealedSamples = 0;
    };
    ReceivedSound receivedSound() const;

    // Takes each decoded chunk of received sound (48 kHz mono PCM) on the
    // streaming thread that decoded it, never on the main thread, until the
    // peer closes; mid names the track's m-line, dueIn says how long after
    // now the chunk is due, where its stream says. Before the first answer.
    using AudioReceiver
        = std::function<void(const QString &mid, const QByteArray &pcm, std::optional<std::chrono::nanoseconds> dueIn)>;
    void receiveAudioWith(AudioReceiver receiver);
    // For a connection that receives media: its feedback to the sender goes
    // out every few tens of milliseconds, as a browser's does. Before the
    // first offer or answer.
    void sendFeedbackPromptly();
    // Before the first offer or answer.
    void setIceServers(const QList<IceServer> &servers);
    void createDataChannel(const QString &label, bool ordered, int maxRetransmits);

    struct Sender
    {
        // The transceiver's own name, which webrtcbin writes as the SDP track id.
        QString trackId;
        std::shared_ptr<MediaFeed> feed;
    };
    // A sendonly Opus track of 48 kHz mono PCM pushed into the feed. Throws
    // MediaRoomError, as addVideoSender does, when the track cannot be joined
    // to the connection.
    Sender addAudioSender(const QString &streamId, AudioEncoding encoding = {});
    // A sendonly VP8 track, frames scaled to size and dropped above frameRate.
    Sender addVideoSender(const QString &streamId, QSize size, int frameRate, int bitrate);
    // The same in the layers of SimulcastLadder, each encoded on its own
    // and sent as its own stream (its SSRC, its RID on every packet) on the
    // one track; the offer lists the RIDs. The bitrate is the full layer's:
    // the track is then set to all layers' bitrate together, which it shares
    // among them. Should the answer refuse the layers, only the full one is
    // sent, as by addVideoSender.
    Sender addSimulcastVideoSender(const QString &streamId, QSize size, int frameRate, int bitrate);
    // A simulcast track's layers, lowest first; none for another track.
    QList<SimulcastLadder::Layer> videoLayers(const QString &trackId) const;
    // Which layers of a simulcast track anyone receives, lowest first: the
    // others are not encoded. A layer back on starts on a key frame.
    void setVideoLayersWanted(const QString &trackId, const QList<bool> &wanted);
    // The most a simulcast track's layers that go out are given together:
    // those anyone receives, or the full one alone where the answer took one
    // layer; 0 for another track, or when none goes out.
    int sentLayersBitrate(const QString &trackId) const;
    void removeSender(const QString &trackId);

    // A sending video, changed while it runs: its encoder's bitrate (a
    // simulcast track's shared among its layers), the size and rate it is
    // encoded at (a simulcast track's full layer, the others scaled down
    // with it), and whether it is encoded at all. A paused video sends
    // nothing; resumed, it starts on a key frame.
    void setVideoBitrate(const QString &trackId, int bitrate);
    // The bitrate a sound's encoder is given from its next packet on.
    void setAudioBitrate(const QString &trackId, int bitrate);
    void setVideoShape(const QString &trackId, QSize size, int frameRate);
    void setVideoPaused(const QString &trackId, bool paused);
    // What a sending video's pipeline is set to now; none for an unknown or
    // sound track.
    std::optional<VideoSenderSettings> videoSenderSettings(const QString &trackId) const;
    // Answered by sendReportsCollected.
    void collectSendReports();

    // Offers once every sending pad has caps, and only when no offer is out;
    // otherwise one more offer follows the answer.
    void negotiate();
    bool isNegotiating() const { return m_offerOut; }
    // An offer is answered by itself; an answer completes our offer.
    void setRemoteDescription(const QString &type, const QString &sdp);
    // What becomes of each answer webrtcbin makes before it is taken as the
    // local description (what it asks for of the offer that webrtcbin leaves
    // out); the answer as made when none is given.
    using AnswerShaper = std::function<QString(const QString &answer)>;
    void shapeAnswersWith(AnswerShaper shape) { m_shapeAnswer = std::move(shape); }
    void addIceCandidate(int mlineIndex, const QString &candidate);
    // The server's candidates, those in its descriptions and those it
    // trickles, are kept back until releaseServerCandidates: no check starts
    // meanwhile. Released onlyOverTcp, only those over TCP are ever taken.
    void holdServerCandidates();
    void releaseServerCandidates(bool onlyOverTcp);
    bool sendData(const QString &label, const QByteArray &bytes);
    bool isDataChannelOpen(const QString &label) const;
    // The last local description, as sent.
    const QString &localDescription() const { return m_localDescription; }

    // Stops the pipeline; nothing is reported after this.
    void close();

signals:
    void localDescriptionCreated(const QString &type, const QString &sdp);
    void iceCandidate(int mlineIndex, const QString &candidate);
    void stateChanged(PeerConnectionState state);
    // ICE settled on a way to the server, or on another one.
    void pathChosen(IcePath path);
    void dataChannelOpen(const QString &label);
    void dataReceived(const QString &label, const QByteArray &bytes);
    // A received track; mid names its m-line in the remote description.
    void trackAdded(const QString &mid, bool isVideo);
    void videoReceived(const QString &mid, const QImage &frame);
    // The peer connection cannot go on; why, for the log.
    void failed(const QString &why);
    // Every sending track's report.
    void sendReportsCollected(const QList<SendReport> &reports);
    // What the far end's transport-wide feedback tells of packets sent,
    // where it gives any.
    void transportFeedback(const QList<TransportPacket> &packets);

private:
    friend struct WebRtcPeerCallbacks;
    friend class PeerLink;

    static GstElement *sendBinFrom(const QByteArray &description);
    Sender addSender(GstElement *bin, const QString &streamId, bool isVideo);
    void offerWhenSendersReady(int attemptsLeft);
    void offerAgainWhenSendersReady(int checksLeft);
    bool sendersHaveCaps() const;
    void createAnswer();
    void onLocalDescription(const QString &type, const QString &sdp);
    void onLocalDescriptionSet(const QString &why);
    void onLocalCandidate(int mlineIndex, const QString &candidate);
    void onConnectionState(int state);
    void logStep(const QString &step);
    void onBusError(const QString &source, const QString &message);
    void wireDataChannel(GstRef<GstWebRTCDataChannel> channel);
    GstElement *senderElement(const QString &trackId, const QByteArray &name) const;
    void onStatsCollected(const QHash<quint32, SendReport> &bySsrc);

    const QString m_name;
    QElapsedTimer m_age;
    std::shared_ptr<PeerLink> m_link;
    GstRef<GstElement> m_pipeline;
    GstElement *m_webrtc = nullptr; // the pipeline's
    std::map<QString, GstRef<GstWebRTCDataChannel>> m_channels;
    // One layer of a simulcast track: what it may be given, what it is
    // given now (0: not encoded), whether anyone receives it, its SSRC.
    struct SendLayer
    {
        SimulcastLadder::Layer layer;
        quint32 ssrc = 0;
        int bitrate = 0;
        bool isWanted = true;
    };
    struct SendBin
    {
        GstElement *bin = nullptr; // the pipeline's
        GstRef<GstPad> sinkPad;
        std::shared_ptr<MediaFeed> feed;
        // A simulcast track's, lowest first; its mid, its layers' bitrate
        // together, and whether the answer took only one layer.
        QList<SendLayer> layers;
        QString mid;
        int bitrate = 0;
        bool isSingleLayer = false;
    };
    void shareLayerBitrate(const QString &trackId);
    void takeAnsweredLayers(const QString &answer);
    void onKeyFramesAsked(const QList<quint32> &ssrcs);
    std::map<QString, SendBin> m_senders;
    PeerConnectionState m_state = PeerConnectionState::idle;
    bool m_started = false;
    bool m_hasReachedServer = false;
    bool m_closing = false;
    bool m_offerOut = false;
    bool m_offerWanted = false;
    bool m_offerScheduled = false;
    QString m_localDescription;
    // The type and text of a local description webrtcbin is still taking.
    std::optional<std::pair<QString, QString>> m_applyingLocal;
    AnswerShaper m_shapeAnswer;
    bool m_offersRedundantAudio = false;
    QList<std::pair<int, QString>> m_heldCandidates;
    enum class ServerCandidates { taken, held, onlyOverTcp };
    ServerCandidates m_serverCandidates = ServerCandidates::taken;
    QList<std::pair<int, QString>> m_heldServerCandidates;
    // The server's candidates taken under its current ICE credentials.
    QString m_remoteUfrag;
    int m_remoteCandidates = 0;
    bool m_toldOfCandidateCap = false;
    int m_simulcastTracks = 0;
};
