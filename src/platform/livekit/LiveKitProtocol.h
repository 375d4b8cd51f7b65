#pragma once

#include "platform/mediaroom/MediaParticipant.h"
#include "platform/mediaroom/MediaRoom.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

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

// The signalling address for the service's server address: http becomes ws,
// https wss, a path is kept and "/rtc" appended, with our client's query. None
// for any other scheme, for ws to anything but this computer, or without a
// host. The token travels in a header, never in the address. With adaptive
// stream the server sends each video at the size we say it is shown.
std::optional<QUrl> signallingUrl(const QString &serverUrl, const QString &clientVersion, bool adaptiveStream);

// What a server's leave with a disconnect reason means for the call; none when
// this computer left.
std::optional<MediaDisconnectCause> causeOfLeave(int reason);

MediaConnectionQuality qualityOf(int quality);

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

// A subscriber offer as webrtcbin can take it. A server offers an audio or
// video m-line it stops sending on as inactive and may reuse it later, but
// webrtcbin 1.22 refuses to turn a receiving transceiver inactive, and the
// connection stalls on the refused answer. Such m-lines are read as still
// sent on: nothing arrives on them until the server reuses them.
QString keepingMediaReceivable(const QString &offer);

// The mids of a session description, in m-line order.
QStringList midsOf(const QString &sdp);

// An ICE candidate as LiveKit's trickle carries it: RTCIceCandidateInit JSON.
QByteArray candidateJson(const QString &candidate, int mlineIndex, const QString &mid);
struct Candidate
{
    QString candidate;
    int mlineIndex = -1;
};
// None for text that is no candidate; the m-line from its index or its mid.
std::optional<Candidate> candidateFromJson(const QByteArray &json, const QStringList &mids);

// Active speakers from the levels the server reported, loudest first.
QStringList speakersByLevel(const QHash<QString, float> &levels);

} // namespace LiveKitProtocol
