#include "platform/livekit/LiveKitProtocol.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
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
constexpr QLatin1String
    kTransportWideExtension("http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01");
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

QUrl LiveKitProtocol::resumeUrl(const QUrl &signallingUrl, const QString &participantSid)
{
    constexpr int signalDisconnected = 1;
    QUrl url = signallingUrl;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("reconnect"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("sid"), participantSid);
    query.addQueryItem(QStringLiteral("reconnect_reason"), QString::number(signalDisconnected));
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

namespace {

// The audio and video m-lines of a description, each as the range of its
// lines: from its "m=" line to the next section.
QList<std::pair<qsizetype, qsizetype>> mediaSections(const QStringList &lines)
{
    QList<std::pair<qsizetype, qsizetype>> sections;
    qsizetype start = -1;
    const auto close = [&](qsizetype end) {
        if (start >= 0) {
            sections.append({start, end});
        }
        start = -1;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(u"m=")) {
            close(i);
            if (lines[i].startsWith(u"m=audio ") || lines[i].startsWith(u"m=video ")) {
                start = i;
            }
        }
    }
    close(lines.size());
    return sections;
}

// "a=rtpmap:96 VP8/90000" or "a=fmtp:96 apt=95": the payload type and the rest.
std::optional<std::pair<QString, QString>> payloadAttribute(QStringView line, QStringView attribute)
{
    if (!line.startsWith(attribute)) {
        return std::nullopt;
    }
    const QStringView rest = line.mid(attribute.size()).trimmed();
    const qsizetype space = rest.indexOf(u' ');
    if (space <= 0) {
        return std::nullopt;
    }
    return std::pair {rest.left(space).toString(), rest.mid(space + 1).trimmed().toString()};
}

// What an m-line offers: its payload types in order, the codec name of each
// (lower case) and its format parameters.
struct OfferedCodecs
{
    QStringList payloadTypes;
    QHash<QString, QString> names;
    QHash<QString, QString> parameters;
};

OfferedCodecs offeredCodecs(const QStringList &lines, std::pair<qsizetype, qsizetype> section)
{
    OfferedCodecs offered;
    offered.payloadTypes = lines[section.first].trimmed().split(u' ', Qt::SkipEmptyParts).mid(3);
    for (qsizetype i = section.first + 1; i < section.second; ++i) {
        const QString line = lines[i].trimmed();
        if (const auto rtpmap = payloadAttribute(line, u"a=rtpmap:")) {
            offered.names.insert(rtpmap->first, rtpmap->second.section(u'/', 0, 0).toLower());
        } else if (const auto fmtp = payloadAttribute(line, u"a=fmtp:")) {
            offered.parameters.insert(fmtp->first, fmtp->second);
        }
    }
    return offered;
}

// Whether a RED codec offered carries nothing but that Opus: its format
// parameters name the Opus payload type for every block ("111/111").
bool isRedOfOpus(const OfferedCodecs &offered, const QString &red, const QString &opus)
{
    const QStringList blocks = offered.parameters.value(red).trimmed().split(u'/');
    return offered.names.value(red) == u"red"
        && std::all_of(blocks.cbegin(), blocks.cend(), [&opus](const QString &block) { return block == opus; });
}

// The payload types of the codec we answer with, and of its
// retransmissions; none when nothing offered is playable here. Opus offered
// with RED around it is answered RED first, then Opus: the server then wraps
// each packet with the ones before it, which repair a lost one.
QStringList playableTypes(const OfferedCodecs &offered)
{
    const auto playable
        = std::find_if(offered.payloadTypes.cbegin(), offered.payloadTypes.cend(), [&](const QString &type) {
              const QString name = offered.names.value(type);
              return name == u"vp8" || name == u"opus";
          });
    if (playable == offered.payloadTypes.cend()) {
        return {};
    }
    QStringList kept {*playable};
    for (const QString &type : offered.payloadTypes) {
        if (offered.names.value(type) == u"rtx"
            && offered.parameters.value(type) == QStringLiteral("apt=") + *playable) {
            kept << type;
        }
    }
    const auto red = std::find_if(offered.payloadTypes.cbegin(), offered.payloadTypes.cend(),
                                  [&](const QString &type) { return isRedOfOpus(offered, type, *playable); });
    if (red != offered.payloadTypes.cend()) {
        kept.prepend(*red);
    }
    return kept;
}

bool isInactive(const QStringList &lines, std::pair<qsizetype, qsizetype> section)
{
    for (qsizetype i = section.first + 1; i < section.second; ++i) {
        if (lines[i].trimmed() == u"a=inactive") {
            return true;
        }
    }
    return false;
}

bool hasLine(const QStringList &lines, std::pair<qsizetype, qsizetype> section, const QString &wanted)
{
    for (qsizetype i = section.first + 1; i < section.second; ++i) {
        if (lines[i].trimmed() == wanted) {
            return true;
        }
    }
    return false;
}

QString sectionMid(const QStringList &lines, std::pair<qsizetype, qsizetype> section)
{
    for (qsizetype i = section.first + 1; i < section.second; ++i) {
        if (lines[i].startsWith(u"a=mid:")) {
            return lines[i].mid(6).trimmed();
        }
    }
    return {};
}

// Keeps only the given payload types on an m-line and in its attributes.
void keepOnly(QStringList &lines, std::pair<qsizetype, qsizetype> section, const QStringList &types)
{
    QString &mLine = lines[section.first];
    const bool endsInReturn = mLine.endsWith(u'\r');
    mLine = (mLine.trimmed().split(u' ', Qt::SkipEmptyParts).mid(0, 3) + types).join(u' ')
        + (endsInReturn ? QStringLiteral("\r") : QString());
    for (qsizetype i = section.second - 1; i > section.first; --i) {
        for (const QStringView attribute : {u"a=rtpmap:", u"a=fmtp:", u"a=rtcp-fb:"}) {
            const auto found = payloadAttribute(QStringView(lines[i]).trimmed(), attribute);
            if (found && found->first != u"*" && !types.contains(found->first)) {
                lines.removeAt(i);
                break;
            }
        }
    }
}

} // namespace

QString LiveKitProtocol::playableOffer(const QString &offer)
{
    QStringList lines = offer.split(u'\n');
    // From the last section back, so that lines left out leave the ranges
    // of the sections before in place.
    const QList<std::pair<qsizetype, qsizetype>> sections = mediaSections(lines);
    for (auto section = sections.crbegin(); section != sections.crend(); ++section) {
        for (qsizetype i = section->first + 1; i < section->second; ++i) {
            if (lines[i].trimmed() == u"a=inactive") {
                lines[i].replace(QLatin1String("a=inactive"), QLatin1String("a=sendonly"));
            }
        }
        const QStringList types = playableTypes(offeredCodecs(lines, *section));
        if (!types.isEmpty()) {
            keepOnly(lines, *section, types);
        }
    }
    return lines.join(u'\n');
}

QString LiveKitProtocol::answerAsSent(const QString &offer, const QString &answer)
{
    const QStringList offered = offer.split(u'\n');
    QSet<QString> silentMids;
    // Per mid, the payload types the server offered to resend when asked.
    QHash<QString, QStringList> resentTypes;
    for (const auto &section : mediaSections(offered)) {
        const QString mid = sectionMid(offered, section);
        if (isInactive(offered, section) || playableTypes(offeredCodecs(offered, section)).isEmpty()) {
            silentMids.insert(mid);
        }
        for (qsizetype i = section.first + 1; i < section.second; ++i) {
            const auto feedback = payloadAttribute(QStringView(offered[i]).trimmed(), u"a=rtcp-fb:");
            if (feedback && feedback->second == u"nack") {
                resentTypes[mid] << feedback->first;
            }
        }
    }
    QStringList lines = answer.split(u'\n');
    const QList<std::pair<qsizetype, qsizetype>> sections = mediaSections(lines);
    for (auto section = sections.crbegin(); section != sections.crend(); ++section) {
        const QString mid = sectionMid(lines, *section);
        for (qsizetype i = section->second - 1; i > section->first; --i) {
            const QString line = lines[i].trimmed();
            const auto rtpmap = payloadAttribute(line, u"a=rtpmap:");
            if (silentMids.contains(mid) && (line == u"a=recvonly" || line == u"a=sendrecv" || line == u"a=sendonly")) {
                lines[i].replace(line, QLatin1String("a=inactive"));
            } else if (rtpmap && resentTypes.value(mid).contains(rtpmap->first)
                       && !hasLine(lines, *section, QStringLiteral("a=rtcp-fb:%1 nack").arg(rtpmap->first))) {
                // webrtcbin asks for lost packets again (the jitter buffers
                // are told to) but leaves plain NACK out of its answers, and
                // a server resends only to a receiver that said it would ask.
                // Seen with GStreamer 1.22, with do-nack on every transceiver;
                // not needed once webrtcbin's answers say "nack" themselves.
                lines.insert(i + 1,
                             QStringLiteral("a=rtcp-fb:%1 nack").arg(rtpmap->first)
                                 + (lines[i].endsWith(u'\r') ? QStringLiteral("\r") : QString()));
            }
        }
    }
    return lines.join(u'\n');
}

namespace {

// What an offered m-line asks for of transport-wide feedback: the
// extension's "a=extmap" line (empty when not offered) and the payload types
// offered with transport-cc feedback.
struct TransportFeedback
{
    QString extmap;
    QStringList payloadTypes;
};

TransportFeedback transportFeedbackOf(const QStringList &lines, std::pair<qsizetype, qsizetype> section)
{
    TransportFeedback offered;
    for (qsizetype i = section.first + 1; i < section.second; ++i) {
        const QString line = lines[i].trimmed();
        const auto extmap = payloadAttribute(line, u"a=extmap:");
        const auto feedback = payloadAttribute(line, u"a=rtcp-fb:");
        if (extmap && extmap->second == kTransportWideExtension && !extmap->first.contains(u'/')) {
            offered.extmap = QStringLiteral("a=extmap:%1 %2").arg(extmap->first, kTransportWideExtension);
        } else if (feedback && feedback->second == u"transport-cc") {
            offered.payloadTypes << feedback->first;
        }
    }
    return offered;
}

} // namespace

QString LiveKitProtocol::answerWithTransportFeedback(const QString &offer, const QString &answer)
{
    const QStringList offered = offer.split(u'\n');
    QHash<QString, TransportFeedback> byMid;
    for (const auto &section : mediaSections(offered)) {
        byMid.insert(sectionMid(offered, section), transportFeedbackOf(offered, section));
    }
    QStringList lines = answer.split(u'\n');
    const QList<std::pair<qsizetype, qsizetype>> sections = mediaSections(lines);
    for (auto section = sections.crbegin(); section != sections.crend(); ++section) {
        const TransportFeedback wanted = byMid.value(sectionMid(lines, *section));
        if (wanted.extmap.isEmpty() || transportFeedbackOf(lines, *section).extmap.size() > 0) {
            continue;
        }
        const QString ending = lines[section->first].endsWith(u'\r') ? QStringLiteral("\r") : QString();
        for (qsizetype i = section->second - 1; i > section->first; --i) {
            const auto rtpmap = payloadAttribute(lines[i].trimmed(), u"a=rtpmap:");
            if (rtpmap && wanted.payloadTypes.contains(rtpmap->first)) {
                lines.insert(i + 1, QStringLiteral("a=rtcp-fb:%1 transport-cc").arg(rtpmap->first) + ending);
            }
        }
        // Attributes follow the section's other lines ("c=" and the like).
        qsizetype firstAttribute = section->first + 1;
        while (firstAttribute < section->second && !lines[firstAttribute].startsWith(u"a=")) {
            ++firstAttribute;
        }
        lines.insert(firstAttribute, wanted.extmap + ending);
    }
    return lines.join(u'\n');
}

namespace {

// The payload type LiveKit's clients offer RED under, unless the m-line uses
// it already.
QString freePayloadTypeForRed(const OfferedCodecs &offered)
{
    for (int type : {63, 62, 61, 60}) {
        if (!offered.payloadTypes.contains(QString::number(type))) {
            return QString::number(type);
        }
    }
    return {};
}

bool isSentOn(const QStringList &lines, std::pair<qsizetype, qsizetype> section)
{
    return !isInactive(lines, section) && !hasLine(lines, section, QStringLiteral("a=recvonly"));
}

} // namespace

QString LiveKitProtocol::offerWithRed(const QString &offer)
{
    QStringList lines = offer.split(u'\n');
    const QList<std::pair<qsizetype, qsizetype>> sections = mediaSections(lines);
    for (auto section = sections.crbegin(); section != sections.crend(); ++section) {
        if (!lines[section->first].startsWith(u"m=audio ") || !isSentOn(lines, *section)) {
            continue;
        }
        const OfferedCodecs offered = offeredCodecs(lines, *section);
        const auto opus = std::find_if(offered.payloadTypes.cbegin(), offered.payloadTypes.cend(),
                                       [&](const QString &type) { return offered.names.value(type) == u"opus"; });
        const bool hasRed = std::any_of(offered.payloadTypes.cbegin(), offered.payloadTypes.cend(),
                                        [&](const QString &type) { return offered.names.value(type) == u"red"; });
        const QString red = freePayloadTypeForRed(offered);
        if (opus == offered.payloadTypes.cend() || hasRed || red.isEmpty()) {
            continue;
        }
        const QString ending = lines[section->first].endsWith(u'\r') ? QStringLiteral("\r") : QString();
        for (qsizetype i = section->first + 1; i < section->second; ++i) {
            const auto rtpmap = payloadAttribute(QStringView(lines[i]).trimmed(), u"a=rtpmap:");
            if (rtpmap && rtpmap->first == *opus) {
                lines.insert(i, QStringLiteral("a=fmtp:%1 %2/%2").arg(red, *opus) + ending);
                lines.insert(i, QStringLiteral("a=rtpmap:%1 red/48000/2").arg(red) + ending);
                break;
            }
        }
        QStringList mLine = lines[section->first].trimmed().split(u' ', Qt::SkipEmptyParts);
        mLine.insert(3, red);
        lines[section->first] = mLine.join(u' ') + ending;
    }
    return lines.join(u'\n');
}

QString LiveKitProtocol::answerWithOfferedRed(const QString &offer, const QString &answer)
{
    const QStringList offered = offer.split(u'\n');
    // Per mid, the offered RED's lines and the Opus it carries.
    struct RedOfOpus
    {
        QString red;
        QString opus;
        QStringList lines;
    };
    QHash<QString, RedOfOpus> byMid;
    for (const auto &section : mediaSections(offered)) {
        const OfferedCodecs codecs = offeredCodecs(offered, section);
        const QStringList types = playableTypes(codecs);
        if (types.size() < 2 || codecs.names.value(types[0]) != u"red") {
            continue;
        }
        RedOfOpus wanted {types[0], types[1], {}};
        for (qsizetype i = section.first + 1; i < section.second; ++i) {
            const QString line = offered[i].trimmed();
            for (const QStringView attribute : {u"a=rtpmap:", u"a=fmtp:"}) {
                const auto found = payloadAttribute(line, attribute);
                if (found && (found->first == wanted.red || found->first == wanted.opus)) {
                    wanted.lines << line;
                }
            }
        }
        byMid.insert(sectionMid(offered, section), wanted);
    }
    QStringList lines = answer.split(u'\n');
    const QList<std::pair<qsizetype, qsizetype>> sections = mediaSections(lines);
    for (auto section = sections.crbegin(); section != sections.crend(); ++section) {
        const auto wanted = byMid.constFind(sectionMid(lines, *section));
        if (wanted == byMid.cend() || !lines[section->first].trimmed().endsWith(u' ' + wanted->red)) {
            continue;
        }
        const QString ending = lines[section->first].endsWith(u'\r') ? QStringLiteral("\r") : QString();
        qsizetype codecLines = -1; // where the answer's own RED lines were
        for (qsizetype i = section->second - 1; i > section->first; --i) {
            const QString line = lines[i].trimmed();
            if (payloadAttribute(line, u"a=rtpmap:") || payloadAttribute(line, u"a=fmtp:")) {
                lines.removeAt(i);
                codecLines = i;
            }
        }
        for (qsizetype i = wanted->lines.size() - 1; i >= 0 && codecLines > 0; --i) {
            lines.insert(codecLines, wanted->lines[i] + ending);
        }
        lines[section->first] = lines[section->first].trimmed() + u' ' + wanted->opus + ending;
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

bool LiveKitProtocol::isLinkLocalCandidate(const QString &candidate)
{
    // foundation, component, transport, priority, address, port, "typ", type
    const QStringList fields = candidate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 8) {
        return false;
    }
    QString address = fields.at(4);
    // A scope, "fe80::1%eth0", is no part of the address.
    address.truncate(address.indexOf(QLatin1Char('%')) < 0 ? address.size() : address.indexOf(QLatin1Char('%')));
    const QHostAddress host(address);
    return host.protocol() == QAbstractSocket::IPv6Protocol && host.isLinkLocal();
}

bool LiveKitProtocol::isTcpCandidate(const QString &candidate)
{
    // foundation, component, transport, …
    const QStringList fields = candidate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return fields.size() > 2 && fields.at(2).compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0;
}

bool LiveKitProtocol::isRelayCandidate(const QString &candidate)
{
    // foundation, component, transport, priority, address, port, "typ", type
    const QStringList fields = candidate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return fields.size() > 7 && fields.at(6) == QLatin1String("typ") && fields.at(7) == QLatin1String("relay");
}

LiveKitProtocol::DescriptionCandidates LiveKitProtocol::withoutCandidates(const QString &sdp)
{
    DescriptionCandidates parts;
    int mlineIndex = -1;
    for (QStringView line : QStringView(sdp).split(u'\n')) {
        const QStringView text = line.trimmed();
        if (text.startsWith(u"m=")) {
            ++mlineIndex;
        }
        if (text.startsWith(u"a=candidate:") && mlineIndex >= 0) {
            parts.candidates << Candidate {text.mid(2).toString(), mlineIndex};
            continue;
        }
        parts.sdp += line;
        parts.sdp += u'\n';
    }
    parts.sdp.chop(1);
    return parts;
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

namespace {

const google::protobuf::RepeatedPtrField<livekit::SubscribedQuality> &
qualitiesFor(const livekit::SubscribedQualityUpdate &update, const QString &codec)
{
    const google::protobuf::RepeatedPtrField<livekit::SubscribedQuality> *qualities = &update.subscribed_qualities();
    for (const livekit::SubscribedCodec &listed : update.subscribed_codecs()) {
        if (LiveKitProtocol::text(listed.codec()).compare(codec, Qt::CaseInsensitive) == 0
            && !listed.qualities().empty()) {
            qualities = &listed.qualities();
        }
    }
    return *qualities;
}

} // namespace

std::optional<bool> LiveKitProtocol::isVideoReceived(const livekit::SubscribedQualityUpdate &update,
                                                     const QString &codec)
{
    const auto &qualities = qualitiesFor(update, codec);
    if (qualities.empty()) {
        return std::nullopt;
    }
    return std::any_of(qualities.begin(), qualities.end(),
                       [](const livekit::SubscribedQuality &quality) { return quality.enabled(); });
}

std::optional<QList<bool>> LiveKitProtocol::receivedQualities(const livekit::SubscribedQualityUpdate &update,
                                                              const QString &codec, const QList<int> &qualities)
{
    const auto &listed = qualitiesFor(update, codec);
    if (listed.empty()) {
        return std::nullopt;
    }
    QList<bool> received;
    for (const int quality : qualities) {
        received.append(std::any_of(listed.begin(), listed.end(), [quality](const livekit::SubscribedQuality &item) {
            return item.quality() == quality && item.enabled();
        }));
    }
    return received;
}

std::optional<bool> LiveKitProtocol::takesSimulcast(const QString &answer, const QString &mid)
{
    const QStringList lines = answer.split(u'\n');
    for (const auto &section : mediaSections(lines)) {
        if (sectionMid(lines, section) != mid) {
            continue;
        }
        for (qsizetype i = section.first + 1; i < section.second; ++i) {
            if (lines[i].startsWith(u"a=simulcast:")) {
                return true;
            }
        }
        return false;
    }
    return std::nullopt;
}

bool LiveKitProtocol::takesRetransmissionFormat(const QString &answer)
{
    static const QRegularExpression rtxMap(QStringLiteral("^a=rtpmap:\\d+ rtx/"),
                                           QRegularExpression::MultilineOption
                                               | QRegularExpression::CaseInsensitiveOption);
    return rtxMap.match(answer).hasMatch();
}
