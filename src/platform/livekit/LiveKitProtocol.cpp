#include "platform/livekit/LiveKitProtocol.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// LiveKit's numbers, as its schema gives them.
enum DisconnectReason {
    clientInitiated = 1,
    duplicateIdentity = 2,
    serverShutdown = 3,
    participantRemoved = 4,
    roomDeleted = 5,
    stateMismatch = 6,
    joinFailure = 7,
    signalClose = 9,
    connectionTimeout = 14,
    mediaFailure = 15,
};

constexpr qsizetype kLongestLine = 4096;
constexpr int kDefaultPingInterval = 5;
constexpr int kDefaultPingTimeout = 15;
// A server's numbers beyond an hour are no keep-alive at all; bounded, the
// silence allowed stays within what a timer's milliseconds hold.
constexpr int kLongestPing = 3600;
constexpr QLatin1String kReliableChannel("_reliable");
constexpr QLatin1String kLossyChannel("_lossy");

} // namespace

QString LiveKitProtocol::text(const std::string &value)
{
    return QString::fromStdString(value);
}

bool LiveKitProtocol::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> LiveKitProtocol::signallingUrl(const QString &serverUrl, const QString &clientVersion,
                                                   bool adaptiveStream)
{
    QUrl url(serverUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        url.setScheme(QStringLiteral("wss"));
    } else if ((scheme == QLatin1String("http") || scheme == QLatin1String("ws")) && isLoopbackHost(url.host())) {
        url.setScheme(QStringLiteral("ws"));
    } else {
        return std::nullopt;
    }
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    url.setPath(path + QStringLiteral("rtc"));
    url.setFragment({});
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("auto_subscribe"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("protocol"), QString::number(kProtocolLevel));
    query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
    query.addQueryItem(QStringLiteral("version"), clientVersion);
    query.addQueryItem(QStringLiteral("os"), QStringLiteral("linux"));
    query.addQueryItem(QStringLiteral("os_version"), QSysInfo::productVersion());
    if (adaptiveStream) {
        query.addQueryItem(QStringLiteral("adaptive_stream"), QStringLiteral("1"));
    }
    url.setQuery(query);
    return url;
}

std::optional<MediaDisconnectCause> LiveKitProtocol::causeOfLeave(int reason)
{
    switch (reason) {
    case clientInitiated: return std::nullopt;
    case duplicateIdentity: return MediaDisconnectCause::duplicateIdentity;
    case serverShutdown: return MediaDisconnectCause::serverShutdown;
    case participantRemoved: return MediaDisconnectCause::participantRemoved;
    case roomDeleted: return MediaDisconnectCause::roomDeleted;
    case stateMismatch: return MediaDisconnectCause::stateMismatch;
    case joinFailure: return MediaDisconnectCause::joinFailure;
    case signalClose:
    case connectionTimeout:
    case mediaFailure: return MediaDisconnectCause::connectionLost;
    default: return MediaDisconnectCause::other;
    }
}

MediaConnectionQuality LiveKitProtocol::qualityOf(int quality)
{
    switch (quality) {
    case 0: return MediaConnectionQuality::poor;
    case 1: return MediaConnectionQuality::good;
    case 2: return MediaConnectionQuality::excellent;
    case 3: return MediaConnectionQuality::lost;
    default: return MediaConnectionQuality::unknown;
    }
}

MediaTrackSource LiveKitProtocol::sourceOf(int source, int type)
{
    switch (source) {
    case 1: return MediaTrackSource::camera;
    case 2: return MediaTrackSource::microphone;
    case 3: return MediaTrackSource::screenShare;
    case 4: return MediaTrackSource::screenShareAudio;
    default: return type == 1 ? MediaTrackSource::camera : MediaTrackSource::microphone;
    }
}

int LiveKitProtocol::sourceCode(MediaTrackSource source)
{
    switch (source) {
    case MediaTrackSource::camera: return 1;
    case MediaTrackSource::microphone: return 2;
    case MediaTrackSource::screenShare: return 3;
    case MediaTrackSource::screenShareAudio: return 4;
    }
    return 0;
}

std::optional<livekit::SignalResponse> LiveKitProtocol::signalResponseOf(const QByteArray &frame)
{
    livekit::SignalResponse response;
    if (!response.ParseFromArray(frame.constData(), int(frame.size()))) {
        return std::nullopt;
    }
    return response;
}

LiveKitProtocol::KeepAlive LiveKitProtocol::keepAliveOf(const livekit::JoinResponse &join)
{
    const int interval = join.ping_interval() > 0 ? std::min(join.ping_interval(), kLongestPing) : kDefaultPingInterval;
    const int timeout = join.ping_timeout() > 0 ? std::min(join.ping_timeout(), kLongestPing) : kDefaultPingTimeout;
    return KeepAlive {std::chrono::seconds(interval), std::chrono::seconds(std::max(timeout, interval + 1))};
}

std::optional<QDateTime> LiveKitProtocol::joinedAt(const livekit::ParticipantInfo &info)
{
    QDateTime joined;
    if (info.joined_at_ms() > 0) {
        joined = QDateTime::fromMSecsSinceEpoch(info.joined_at_ms(), Qt::UTC);
    } else if (info.joined_at() > 0) {
        joined = QDateTime::fromSecsSinceEpoch(info.joined_at(), Qt::UTC);
    }
    // A number past the end of QDateTime's calendar names no time.
    return joined.isValid() ? std::optional(joined) : std::nullopt;
}

namespace {

// "<participant sid>|<stream> <track sid>" or "<participant sid> <track sid>".
std::optional<LiveKitProtocol::RemoteTrackLine> trackOfMsid(QStringView msid)
{
    const QList<QStringView> parts = msid.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        return std::nullopt;
    }
    const QStringView stream = parts[0];
    const qsizetype bar = stream.indexOf(u'|');
    return LiveKitProtocol::RemoteTrackLine {(bar < 0 ? stream : stream.left(bar)).toString(), parts[1].toString()};
}

} // namespace

QString LiveKitProtocol::keepingMediaReceivable(const QString &offer)
{
    QStringList lines = offer.split(u'\n');
    bool isMedia = false;
    for (QString &line : lines) {
        const QStringView text = QStringView(line).trimmed();
        if (text.startsWith(u"m=")) {
            isMedia = text.startsWith(u"m=audio ") || text.startsWith(u"m=video ");
        } else if (isMedia && text == u"a=inactive") {
            line.replace(QLatin1String("a=inactive"), QLatin1String("a=sendonly"));
        }
    }
    return lines.join(u'\n');
}

QHash<QString, LiveKitProtocol::RemoteTrackLine>
LiveKitProtocol::remoteTracksByMid(const QString &sdp, const QHash<QString, QString> &midToTrackId)
{
    QHash<QString, RemoteTrackLine> tracks;
    QString mid;
    std::optional<RemoteTrackLine> line;
    const auto finishSection = [&] {
        if (!mid.isEmpty()) {
            RemoteTrackLine track = line.value_or(RemoteTrackLine {});
            const QString mapped = midToTrackId.value(mid);
            if (!mapped.isEmpty() && !track.trackSid.startsWith(QLatin1String("TR"))) {
                track.trackSid = mapped;
            }
            if (!track.trackSid.isEmpty()) {
                tracks.insert(mid, track);
            }
        }
        mid.clear();
        line.reset();
    };
    for (QStringView text : QStringView(sdp).split(u'\n')) {
        text = text.trimmed();
        if (text.size() > kLongestLine) {
            continue;
        }
        if (text.startsWith(u"m=")) {
            finishSection();
        } else if (text.startsWith(u"a=mid:")) {
            mid = text.mid(6).toString();
        } else if (text.startsWith(u"a=msid:")) {
            line = trackOfMsid(text.mid(7));
        } else if (text.startsWith(u"a=ssrc:") && !line) {
            const qsizetype at = text.indexOf(u" msid:");
            if (at > 0) {
                line = trackOfMsid(text.mid(at + 6));
            }
        }
    }
    finishSection();
    return tracks;
}

QStringList LiveKitProtocol::midsOf(const QString &sdp)
{
    QStringList mids;
    for (QStringView text : QStringView(sdp).split(u'\n')) {
        text = text.trimmed();
        if (text.startsWith(u"a=mid:")) {
            mids << text.mid(6).toString();
        }
    }
    return mids;
}

QByteArray LiveKitProtocol::candidateJson(const QString &candidate, int mlineIndex, const QString &mid)
{
    QJsonObject init {{QStringLiteral("candidate"), candidate}, {QStringLiteral("sdpMLineIndex"), mlineIndex}};
    if (!mid.isEmpty()) {
        init.insert(QStringLiteral("sdpMid"), mid);
    }
    return QJsonDocument(init).toJson(QJsonDocument::Compact);
}

std::optional<LiveKitProtocol::Candidate> LiveKitProtocol::candidateFromJson(const QByteArray &json,
                                                                             const QStringList &mids)
{
    const QJsonObject init = QJsonDocument::fromJson(json).object();
    const QString candidate = init.value(QStringLiteral("candidate")).toString();
    if (candidate.isEmpty() || candidate.size() > kLongestLine) {
        return std::nullopt;
    }
    int index = init.value(QStringLiteral("sdpMLineIndex")).toInt(-1);
    if (index < 0) {
        index = int(mids.indexOf(init.value(QStringLiteral("sdpMid")).toString()));
    }
    if (index < 0) {
        return std::nullopt;
    }
    return Candidate {candidate, index};
}

std::optional<LiveKitProtocol::ReceivedData> LiveKitProtocol::receivedData(const QString &label,
                                                                           const QByteArray &bytes)
{
    const bool reliable = label == kReliableChannel;
    if (!reliable && label != kLossyChannel) {
        return std::nullopt;
    }
    // Room for the packet's own fields around the largest payload.
    if (bytes.size() > kLargestDataPacket + 4096) {
        return std::nullopt;
    }
    livekit::DataPacket packet;
    if (!packet.ParseFromArray(bytes.constData(), int(bytes.size())) || !packet.has_user()
        || packet.user().payload().size() > std::size_t(kLargestDataPacket)) {
        return std::nullopt;
    }
    const livekit::UserPacket &user = packet.user();
    QString sender = text(packet.participant_identity());
    if (sender.isEmpty()) {
        sender = text(user.participant_identity());
    }
    return ReceivedData {MediaDataMessage {QByteArray::fromStdString(user.payload()),
                                           user.has_topic() ? text(user.topic()) : QString(), sender, reliable},
                         text(packet.participant_sid()), packet.sequence()};
}

livekit::DataPacket LiveKitProtocol::dataPacketOf(const MediaDataMessage &message, quint32 sequence)
{
    livekit::DataPacket packet;
    packet.set_kind(message.reliable ? livekit::DataPacket::RELIABLE : livekit::DataPacket::LOSSY);
    packet.set_participant_identity(message.senderIdentity.toStdString());
    livekit::UserPacket *user = packet.mutable_user();
    user->set_payload(message.payload.constData(), size_t(message.payload.size()));
    user->set_participant_identity(message.senderIdentity.toStdString());
    if (!message.topic.isEmpty()) {
        user->set_topic(message.topic.toStdString());
    }
    packet.set_sequence(sequence);
    return packet;
}

QString LiveKitProtocol::dataChannelOf(bool reliable)
{
    return reliable ? QString(kReliableChannel) : QString(kLossyChannel);
}

QStringList LiveKitProtocol::speakersByLevel(const QHash<QString, float> &levels)
{
    QList<std::pair<float, QString>> ordered;
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        // A level that is no number counts as the quietest: compared as it
        // is, it would leave the sort without an order to keep.
        ordered.append({std::isnan(it.value()) ? -std::numeric_limits<float>::infinity() : it.value(), it.key()});
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList sids;
    for (const auto &[level, sid] : ordered) {
        sids << sid;
    }
    return sids;
}

std::optional<bool> LiveKitProtocol::isVideoReceived(const livekit::SubscribedQualityUpdate &update,
                                                     const QString &codec)
{
    const google::protobuf::RepeatedPtrField<livekit::SubscribedQuality> *qualities = &update.subscribed_qualities();
    for (const livekit::SubscribedCodec &listed : update.subscribed_codecs()) {
        if (text(listed.codec()).compare(codec, Qt::CaseInsensitive) == 0 && !listed.qualities().empty()) {
            qualities = &listed.qualities();
        }
    }
    if (qualities->empty()) {
        return std::nullopt;
    }
    return std::any_of(qualities->begin(), qualities->end(),
                       [](const livekit::SubscribedQuality &quality) { return quality.enabled(); });
}
