#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// What went on the wire to the TURN server's port 443, captured by tcpdump
// on this side of the impaired network's firewall: for each TCP connection
// the first bytes it carried, where TLS begins with a handshake record
// (16 03) and TURN over plain TCP with a STUN message (00 03).
class TlsCapture
{
public:
    ~TlsCapture();

    // Starts capturing; false (with the reason on standard error) when
    // tcpdump would not start.
    bool start();
    // Stops capturing and reads what was captured.
    void stop();

    int connections() const { return m_connections; }
    // Of the connections, those whose first bytes were a TLS handshake record.
    int beganWithTlsHandshake() const { return m_handshakes; }

private:
    void read();

    QTemporaryDir m_folder;
    QProcess m_tcpdump;
    int m_connections = 0;
    int m_handshakes = 0;
};
