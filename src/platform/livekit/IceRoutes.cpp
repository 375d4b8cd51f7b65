/*
 * Counts, for each way to the media server, the TURN URLs offered and the candidates either side
 * named, and turns the counts into one line of text. Candidate lines and TURN URLs are sorted into
 * a route by small parsers, and the tallies grow with each note. Nothing here resets them, so an
 * object describes one connection attempt only if it starts out fresh. The summary words every
 * route as one that failed, so it fits only a join that did not connect.
 */
#include "platform/livekit/IceRoutes.h"

#include <QStringList>

#include <optional>

namespace {

struct CandidateFields
{
    bool isTcp = false;
    bool isRelay = false;
};

// "candidate:1 1 UDP 2013266431 192.0.2.1 5000 typ host": its transport and
// type; none for a line that is no candidate.
std::optional<CandidateFields> fieldsOf(const QString &candidate)
{
    const QStringList fields = candidate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Eight fields are needed before at(6) and at(7) may be read. In the example above, field 2 is
    // "UDP", field 6 "typ" and field 7 "host", so both flags stay false.
    if (fields.size() < 8 || fields.at(6) != QLatin1String("typ")) {
        return std::nullopt;
    }
    return CandidateFields {.isTcp = fields.at(2).compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0,
                            .isRelay = fields.at(7) == QLatin1String("relay")};
}

IceRoutes::Route routeOfTurn(const QString &url)
{
    // The scheme is looked at first: "turns:host?transport=tcp" is TURN over TLS, though it names
    // TCP as well.
    if (url.startsWith(QLatin1String("turns:"), Qt::CaseInsensitive)) {
        return IceRoutes::Route::turnTls;
    }
    return url.contains(QLatin1String("transport=tcp"), Qt::CaseInsensitive) ? IceRoutes::Route::turnTcp
                                                                             : IceRoutes::Route::turnUdp;
}

QString nameOf(IceRoutes::Route route)
{
    switch (route) {
    case IceRoutes::Route::udp: return QStringLiteral("UDP");
    case IceRoutes::Route::tcp: return QStringLiteral("TCP");
    case IceRoutes::Route::turnUdp: return QStringLiteral("TURN/UDP");
    case IceRoutes::Route::turnTcp: return QStringLiteral("TURN/TCP");
    case IceRoutes::Route::turnTls: return QStringLiteral("TURN/TLS");
    }
    return {};
}

} // namespace

void IceRoutes::offer(const QList<IceServer> &servers)
{
    for (const IceServer &server : servers) {
        for (const QString &url : server.urls) {
            // Matches "turn:" and "turns:" but not "stun:". The count is of URLs, so one server
            // with two TURN URLs adds two.
            if (url.startsWith(QLatin1String("turn"), Qt::CaseInsensitive)) {
                ++m_tallies[routeOfTurn(url)].servers;
            }
        }
    }
}

void IceRoutes::noteLocalCandidate(const QString &candidate)
{
    if (const auto fields = fieldsOf(candidate)) {
        // A relay address counts for every TURN way: which server gave it,
        // the candidate does not say.
        if (fields->isRelay) {
            ++m_tallies[Route::turnUdp].ours;
            ++m_tallies[Route::turnTcp].ours;
            ++m_tallies[Route::turnTls].ours;
        } else {
            ++m_tallies[fields->isTcp ? Route::tcp : Route::udp].ours;
        }
    }
}

void IceRoutes::noteRemoteCandidate(const QString &candidate)
{
    if (const auto fields = fieldsOf(candidate)) {
        // The server's relay candidates are not set apart; they count under their transport too.
        ++m_tallies[fields->isTcp ? Route::tcp : Route::udp].theirs;
    }
}

void IceRoutes::noteRemoteDescription(const QString &sdp)
{
    for (const QStringView line : QStringView(sdp).split(QLatin1Char('\n'))) {
        // Trimming takes off the carriage return that SDP lines end with.
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("a=candidate:"))) {
            // Dropping "a=" leaves "candidate:...", the form in which trickled candidates are
            // parsed.
            noteRemoteCandidate(trimmed.mid(2).toString());
        }
    }
}

void IceRoutes::noteTls(const QString &server, const QString &outcome)
{
    m_tlsOutcomes.insert(server, outcome);
}

QString IceRoutes::describe(Route route) const
{
    // value() gives an all-zero tally for a route never noted and, unlike operator[], adds no
    // entry.
    const Tally tally = m_tallies.value(route);
    switch (route) {
    case Route::udp:
    case Route::tcp:
        if (tally.ours == 0 || tally.theirs == 0) {
            return QStringLiteral("%1 of ours, %2 of the server's: nothing to try").arg(tally.ours).arg(tally.theirs);
        }
        return QStringLiteral("%1 of ours, %2 of the server's: no answer").arg(tally.ours).arg(tally.theirs);
    case Route::turnUdp:
    case Route::turnTcp:
    case Route::turnTls: break;
    }
    if (tally.servers == 0) {
        return QStringLiteral("not offered");
    }
    QString text = tally.ours == 0 ? QStringLiteral("%1 server(s), no relay address").arg(tally.servers)
                                   : QStringLiteral("%1 server(s), relay addresses but no answer").arg(tally.servers);
    if (route == Route::turnTls) {
        // The outcomes are kept per server name, the latest replacing any earlier one.
        for (auto outcome = m_tlsOutcomes.cbegin(); outcome != m_tlsOutcomes.cend(); ++outcome) {
            text += QStringLiteral("; %1: %2").arg(outcome.key(), outcome.value());
        }
    }
    return text;
}

QString IceRoutes::summary() const
{
    QStringList parts;
    for (const Route route : {Route::udp, Route::tcp, Route::turnUdp, Route::turnTcp, Route::turnTls}) {
        parts << QStringLiteral("%1: %2").arg(nameOf(route), describe(route));
    }
    return parts.join(QStringLiteral("; "));
}
