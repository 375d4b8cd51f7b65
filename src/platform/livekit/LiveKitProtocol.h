#pragma once

#include "livekit_models.pb.h"
#include "livekit_rtc.pb.h"

#include "platform/mediaroom/MediaDataMessage.h"
#include "platform/mediaroom/MediaParticipant.h"
#include "platform/mediaroom/MediaRoom.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

// The plain rules of LiveKit's client protocol (v0, "/rtc"), apart from any
// socket or peer connection so they can be checked on their own.
namespace LiveKitProtocol {

// The level of the protocol we speak. Above 16 the server expects packet
// trailers, which this client does not write.
constexpr int kProtocolLevel = 16;
// Largest data message we send or accept, as the JavaScript client caps it.
constexpr qsizetype kLargestDataPacket = 64'000;

bool isLoopbackHost(const QString &host);

// A string of the server's messages as text.
QString text(const std::string &value);

// The signalling address for the service's server address: http becomes ws,
// https wss, a path is kept and "/rtc" appended, with our client's query. None
// for any other scheme, for ws to anything but this computer, or without a
// host. The token travels in a header, never in the address. With adaptive
// stream the server sends each video at the size we say it is shown.
std::optional<QUrl> signallingUrl(const QString &serverUrl, const QString &clientVersion, bool adaptiveStream);
// The signalling address that takes up our session again after its socket
// was lost, while the peer connections carry on.
QUrl resumeUrl(const QUrl &signallingUrl, const QString &participantSid);

// What a server's leave with a disconnect reason means for the call; none when
// this computer left.
std::optional<MediaDisconnectCause> causeOfLeave(int reason);

MediaConnectionQuality qualityOf(int quality);

// One frame of the signalling socket: the server's message, or none for bytes
// that are no SignalResponse.
std::optional<livekit::SignalResponse> signalResponseOf(const QByteArray &frame);

// How often we ping the server and how long it may stay silent before the
// connection counts as lost, from the join's numbers in seconds: ours where
// the server gives none, an hour where it asks for longer.
struct KeepAlive
{
    std::chrono::seconds pingInterval;
    std::chrono::seconds silence;
};
KeepAlive keepAliveOf(const livekit::JoinResponse &join);

// When a participant joined, as the server tells it; none when it does not.
std::optional<QDateTime> joinedAt(const livekit::ParticipantInfo &info);

// LiveKit's TrackSource and TrackType numbers and ours. An unknown source is
// taken by the type: audio as a microphone, video as a camera.
MediaTrackSource sourceOf(int source, int type);
int sourceCode(MediaTrackSource source);

// The m-lines of a subscriber offer, each mid with the participant and track
// it carries, read from "a=msid:<participant sid>|<stream> <track sid>" at the
// media level or on an ssrc line, or from the offer's own mid-to-track map.
struct RemoteTrackLine
{
    QString participantSid;
    QString trackSid;

    bool operator==(const RemoteTrackLine &) const = default;
};
QHash<QString, RemoteTrackLine> remoteTracksByMid(const QString &sdp, const QHash<QString, QString> &midToTrackId);

// A subscriber offer as webrtcbin is given it, so that its answer takes on
// each audio and video m-line the first offered codec we can play: VP8, or
// Opus, with the RED that carries it ahead of it where that is offered (the
// server then wraps each packet with the ones before it, which repair a lost
// one). The other codecs of such a line are left out, with retransmission
// kept for the codec taken; a line with nothing playable is left as it is,
// and answered inactive (answerAsSent).
// A server offers an m-line it stops sending on as inactive and may reuse
// it later, but webrtcbin 1.22 cannot bring an inactive transceiver back, so
// the connection would stall on the refused answer: webrtcbin reads such
// lines as still sent on, and only the answer the server gets says inactive.
// Seen with GStreamer 1.22: its webrtcbin does not take a line it answered
// inactive back into use when a later offer sends on it again. Once it does,
// the offer can reach it with its directions as the server wrote them.
QString playableOffer(const QString &offer);
// Our answer to offer as the server gets it: every audio or video m-line the
// server offered inactive, or with nothing we can play, answered inactive;
// NACK kept for the codecs the server offered it for, since we ask for lost
// packets again.
QString answerAsSent(const QString &offer, const QString &answer);

// Our answer to offer as we take it ourselves: every audio or video m-line
// the server offered the transport-wide congestion extension on takes it,
// under the offered id, with transport-cc feedback for the codecs it was
// offered for, so that our RTP session reports each packet's arrival and the
// server learns what our downlink carries. webrtcbin 1.22 answers neither
// (it keeps no offered extension); once it does, this adds nothing.
QString answerWithTransportFeedback(const QString &offer, const QString &answer);

// Our answer to offer as we take it ourselves: an audio m-line answered
// with RED alone, where the server offered RED carrying Opus, takes the
// offered Opus beside it and the offered RED's format parameters, so that
// webrtcbin unwraps the RED and plays the Opus inside. webrtcbin 1.22
// answers such a line with the RED alone and its parameters garbled
// ("111/111=1"), and would then know no codec for what the RED carries.
QString answerWithOfferedRed(const QString &offer, const QString &answer);

// Our offer as the server gets it, where our sound goes as RED: every audio
// m-line we send Opus on offers RED carrying that Opus ahead of it
// ("red/48000/2", format "111/111"), as LiveKit's clients offer their
// microphones. webrtcbin 1.22 offers RED only after the codec it carries,
// with ULPFEC beside it, and without the parameters that say what it
// carries. webrtcbin sends RED on such a line once the answer takes it, and
// plain Opus where the answer does not.
QString offerWithRed(const QString &offer);

// The mids of a session description, in m-line order.
QStringList midsOf(const QString &sdp);

// Whether an ICE candidate ("candidate:… udp 2013266431 fe80::1 5000 typ
// host") names an IPv6 link-local address (fe80::/10).
bool isLinkLocalCandidate(const QString &candidate);

// Whether an ICE candidate ("candidate:… tcp 1518280447 10.0.0.1 7881 typ
// host tcptype passive") is one over TCP.
bool isTcpCandidate(const QString &candidate);
// Whether an ICE candidate is a TURN relay's ("… typ relay …").
bool isRelayCandidate(const QString &candidate);

// An ICE candidate as LiveKit's trickle carries it: RTCIceCandidateInit JSON.
QByteArray candidateJson(const QString &candidate, int mlineIndex, const QString &mid);
struct Candidate
{
    QString candidate;
    int mlineIndex = -1;

    bool operator==(const Candidate &) const = default;
};

// A session description taken apart into its candidates ("candidate:…",
// each with its m-line's index) and the description without them.
struct DescriptionCandidates
{
    QString sdp;
    QList<Candidate> candidates;
};
DescriptionCandidates withoutCandidates(const QString &sdp);
// None for text that is no candidate; the m-line from its index or its mid.
std::optional<Candidate> candidateFromJson(const QByteArray &json, const QStringList &mids);

// A packet from one of the subscriber's data channels ("_reliable" or
// "_lossy") as the room hands it on: the user message it carries, the
// sender's sid and its place in the sender's reliable sequence. None for any
// other channel, for bytes that are no DataPacket, for a packet without a
// user message and for a payload beyond kLargestDataPacket.
struct ReceivedData
{
    MediaDataMessage message;
    QString senderSid;
    quint32 sequence = 0;
};
std::optional<ReceivedData> receivedData(const QString &label, const QByteArray &bytes);
// The packet that carries message, from its sender, on the channel its
// reliability names.
livekit::DataPacket dataPacketOf(const MediaDataMessage &message, quint32 sequence);
QString dataChannelOf(bool reliable);

// Active speakers from the levels the server reported, loudest first.
QStringList speakersByLevel(const QHash<QString, float> &levels);

// Whether anyone receives a one-layer video of ours sent in codec, from the
// server's notice of the layers its receivers take: any quality on, in the
// codec's list or, where the notice has none for it, in the older list of
// qualities. None when the notice lists no quality at all.
std::optional<bool> isVideoReceived(const livekit::SubscribedQualityUpdate &update, const QString &codec);
// Which of the qualities (LiveKit's VideoQuality) of a simulcast video of
// ours anyone receives, in the order asked, from the same notice: a quality
// the notice leaves out is received by nobody. None when it lists none.
std::optional<QList<bool>> receivedQualities(const livekit::SubscribedQualityUpdate &update, const QString &codec,
                                             const QList<int> &qualities);

// Whether an answer takes the layers offered on the m-line of mid: a
// receiver of RID layers says a=simulcast there, one that refuses them
// leaves it out. None where the answer has no such m-line: it answers an
// offer made before the track was added.
std::optional<bool> takesSimulcast(const QString &answer, const QString &mid);

// Whether an answer takes a retransmission format (RFC 4588 "rtx") for any
// of the codecs offered.
bool takesRetransmissionFormat(const QString &answer);

} // namespace LiveKitProtocol
