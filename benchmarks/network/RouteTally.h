#pragma once

#include <QString>
#include <QtGlobal>

// Which way a call's media took through the impaired network's firewall,
// told from the wire rather than by either client: the bytes that got
// through to the double's side (counted there after the firewall, in the
// double's namespace), by where they went: UDP or TCP to the double itself
// (its signalling and control ports aside), or UDP, TCP or TLS to the TURN
// server beside it.
class RouteTally
{
public:
    // Starts counting; false (with the reason on standard error) when the
    // counters could not be set up.
    bool start(quint16 signallingPort, quint16 controlPort);
    // The ways that carried at least a tenth of the bytes, the busiest first
    // ("TURN/TLS", "ICE/TCP+TURN/TCP"), or "none".
    QString routes() const;

private:
    bool nft(const QString &commands) const;
};
