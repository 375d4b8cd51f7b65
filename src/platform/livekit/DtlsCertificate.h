#pragma once

#include <QByteArray>
#include <QString>

// The certificate this computer's media connections identify themselves with
// in their DTLS handshakes: an ECDSA P-256 key, as browsers use, rather than
// GStreamer's own RSA-2048 one. Its handshake flights are half the size, and
// GStreamer 1.22 sends them in 256-byte fragments (its DTLS layer reports no
// path MTU to OpenSSL), so on a lossy network each flight loses a fragment
// far less often, and every lost one costs a retransmission timer of a
// second or more. Made once per process.
class DtlsCertificate
{
public:
    static const DtlsCertificate &shared();

    // The certificate and its private key, PEM, as GStreamer's DTLS elements
    // take them.
    const QByteArray &pem() const { return m_pem; }
    // "sha-256 AB:CD:…", as a session description's fingerprint attribute
    // gives it.
    const QString &fingerprint() const { return m_fingerprint; }

    // The description with every fingerprint attribute naming this
    // certificate: webrtcbin computes it from the certificate it made itself.
    QString describedIn(const QString &sdp) const;

private:
    DtlsCertificate();

    QByteArray m_pem;
    QString m_fingerprint;
};
