/*
 * Runs tcpdump into a temporary file and then has a second tcpdump print that file as hex, from
 * which it judges how each connection began. Packets are told apart by their header lines and
 * connections by the client's port. The counts are filled only by stop, after a start that
 * succeeded.
 */
#include "TlsCapture.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

namespace {

// Limits each single wait, not the whole of a start or stop.
constexpr int kPatienceMs = 10'000;

// The payload of one captured IPv4 packet: past its IP and TCP headers.
QByteArray tcpPayload(const QByteArray &packet)
{
    if (packet.size() < 20) {
        return {};
    }
    // The low four bits give the header's length in 32-bit words: 0x45 means 5 × 4 = 20 bytes.
    const int ipHeader = (quint8(packet.at(0)) & 0x0f) * 4;
    if (packet.size() < ipHeader + 13) {
        return {};
    }
    const int tcpHeader = (quint8(packet.at(ipHeader + 12)) >> 4) * 4;
    const int totalLength = (quint8(packet.at(2)) << 8) | quint8(packet.at(3));
    // Cut by the packet's own total length, which leaves out padding behind it. With 60 in total
    // and headers of 20 and 32, 8 bytes remain; a bare acknowledgement leaves none.
    return packet.mid(ipHeader + tcpHeader, totalLength - ipHeader - tcpHeader);
}

} // namespace

TlsCapture::~TlsCapture()
{
    if (m_tcpdump.state() != QProcess::NotRunning) {
        m_tcpdump.kill();
        m_tcpdump.waitForFinished(kPatienceMs);
    }
}

bool TlsCapture::start()
{
    const QString filter = QStringLiteral("tcp and dst host %1 and dst port 443")
                               .arg(qEnvironmentVariable("PLENDIX_MEDIA_TURN_ADDRESS"));
    // tcpdump announces that it is listening on standard error; merging lets readAll below see it.
    m_tcpdump.setProcessChannelMode(QProcess::MergedChannels);
    m_tcpdump.start(QStringLiteral("tcpdump"),
                    {QStringLiteral("-i"), qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_DEVICE"), QStringLiteral("-n"),
                     QStringLiteral("-U"), QStringLiteral("-s"), QStringLiteral("128"), QStringLiteral("-w"),
                     m_folder.filePath(QStringLiteral("wire.pcap")), filter});
    // It says so once it listens, before anything it should see is sent.
    while (m_tcpdump.waitForReadyRead(kPatienceMs)) {
        if (m_tcpdump.readAll().contains("listening on")) {
            return true;
        }
    }
    std::fprintf(stderr, "tcpdump did not start\n");
    return false;
}

void TlsCapture::stop()
{
    // Also makes a second stop harmless to the counts, as the file is not read again.
    if (m_tcpdump.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(m_tcpdump.processId()), SIGTERM);
    // tcpdump finishes its file on SIGTERM, so reading has to wait until it has exited.
    m_tcpdump.waitForFinished(kPatienceMs);
    read();
}

void TlsCapture::read()
{
    QProcess reader;
    reader.start(QStringLiteral("tcpdump"),
                 {QStringLiteral("-r"), m_folder.filePath(QStringLiteral("wire.pcap")), QStringLiteral("-n"),
                  QStringLiteral("-x")});
    reader.waitForFinished(kPatienceMs);
    // "12:00:00.000000 IP 10.77.0.1.40000 > 10.77.0.3.443: Flags [P.], ...",
    // then the packet from its IP header on, in lines of hex words.
    static const QRegularExpression header(QStringLiteral(R"(^\S+ IP \S+\.(\d+) > \S+: )"));
    static const QRegularExpression words(QStringLiteral(R"(^\s+0x[0-9a-f]+:\s+(.*)$)"));
    QSet<QString> seen;
    QString port;
    QByteArray packet;
    // Judges the packet collected so far, so it runs when the next header appears and once more
    // after the last line. Packets without payload do not mark the port as seen: the first one
    // with data decides.
    const auto judge = [&] {
        const QByteArray payload = tcpPayload(packet);
        if (!port.isEmpty() && !payload.isEmpty() && !seen.contains(port)) {
            seen.insert(port);
            ++m_connections;
            if (payload.startsWith(QByteArray::fromHex("1603"))) {
                ++m_handshakes;
            }
        }
        packet.clear();
    };
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (const QRegularExpressionMatch match = header.match(text); match.hasMatch()) {
            judge();
            port = match.captured(1);
        } else if (const QRegularExpressionMatch hex = words.match(text); hex.hasMatch()) {
            // "4500 003c" loses its space and becomes the four bytes 45 00 00 3c.
            packet += QByteArray::fromHex(hex.captured(1).remove(u' ').toLatin1());
        }
    }
    judge();
}
