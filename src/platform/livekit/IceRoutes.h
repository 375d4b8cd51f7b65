#pragma once

#include "platform/livekit/IceServer.h"

#include <QList>
#include <QMap>
#include <QString>

// The ways to the media server one join's peer connections had (direct UDP
// and TCP, TURN relays over UDP, TCP and TLS), gathered from the candidates
// either side named and the TURN servers the server handed out, so that a
// join whose media never came up can say in the log what was tried and how
// each way ended.
class IceRoutes
{
public:
    enum class Route { udp, tcp, turnUdp, turnTcp, turnTls };

    // The TURN servers as the server named them (before any TLS relay took
    // a "turns:" one's place).
    void offer(const QList<IceServer> &servers);
    void noteLocalCandidate(const QString &candidate);
    void noteRemoteCandidate(const QString &candidate);
    // The candidates a session description carries.
    void noteRemoteDescription(const QString &sdp);
    // How the TLS connection to a "turns:" server went.
    void noteTls(const QString &server, const QString &outcome);

    // One line: each way, and how it ended for a join that did not connect.
    QString summary() const;

private:
    struct Tally
    {
        int servers = 0; // TURN servers offered this way
        int ours = 0;
        int theirs = 0;
    };
    QString describe(Route route) const;

    QMap<Route, Tally> m_tallies;
    QMap<QString, QString> m_tlsOutcomes;
};
