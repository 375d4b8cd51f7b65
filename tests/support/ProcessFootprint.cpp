/*
 * Measures what the running process holds: it counts its threads and open descriptors by listing
 * folders under /proc/self, and asks the allocator, or the sanitizer runtime, for the heap bytes
 * in use. For sockets it joins two sources by inode number: the links in /proc/self/fd tell which
 * inodes belong to this process, and the tables in /proc/self/net give the addresses. The join is
 * needed because those tables list the sockets of the whole network namespace.
 */
#include "support/ProcessFootprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count; g++ ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

int entriesIn(const QString &folder)
{
    // QDir::System is needed for descriptors: a link such as "socket:[4711]" leads to no real
    // path, and Qt lists broken links only with that filter.
    return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// The inodes of the sockets among this process's open descriptors.
QSet<QString> ownSocketInodes()
{
    QSet<QString> inodes;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &entry : descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = QFileInfo(descriptors.filePath(entry)).symLinkTarget();
        // symLinkTarget() makes a relative target absolute by putting the folder before it, so
        // only the part after the last slash is the kernel's own text. For "socket:[4711]", 13
        // characters long, the code keeps 4 from position 8: "4711".
        const QString name = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.startsWith(QLatin1String("socket:[")) && name.endsWith(QLatin1Char(']'))) {
            inodes.insert(name.mid(8, name.size() - 9));
        }
    }
    return inodes;
}

// The kernel writes an address as the 32-bit words of its network-order
// bytes, each in hexadecimal as this machine stores it, then ":" and the port.
std::pair<QHostAddress, quint16> endpointOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2) {
        return {};
    }
    const QString &hex = parts.first();
    quint8 bytes[16] = {};
    // Eight digits are one word, an IPv4 address; 32 digits are four words, an IPv6 one. The
    // second bound of the loop keeps a longer text from writing past the 16 bytes.
    const qsizetype words = hex.size() / 8;
    for (qsizetype word = 0; word < words && word < 4; ++word) {
        const quint32 value = hex.mid(word * 8, 8).toUInt(nullptr, 16);
        std::memcpy(bytes + word * 4, &value, sizeof value);
    }
    quint32 ipv4 = 0;
    std::memcpy(&ipv4, bytes, sizeof ipv4);
    const QHostAddress address = words == 1 ? QHostAddress(qFromBigEndian(ipv4)) : QHostAddress(bytes);
    return {address, quint16(parts.last().toUInt(nullptr, 16))};
}

bool isLoopback(const QHostAddress &address)
{
    bool isIpv4 = false;
    // An IPv4 address mapped into IPv6, as the udp6 and tcp6 tables may hold, is judged as the
    // IPv4 address it stands for.
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).isLoopback() : address.isLoopback();
}

bool isUnset(const QHostAddress &address)
{
    return address.isNull() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
}

} // namespace

ProcessFootprint ProcessFootprint::now()
{
    ProcessFootprint footprint;
    footprint.threads = entriesIn(QStringLiteral("/proc/self/task"));
    footprint.descriptors = entriesIn(QStringLiteral("/proc/self/fd"));
    footprint.heapBytes = heapBytesNow();
    return footprint;
}

qint64 ProcessFootprint::heapBytesNow()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return qint64(mallinfo2().uordblks);
#endif
}

bool OpenSocket::reachesBeyondLoopback() const
{
    const bool boundAway = !isLoopback(localAddress) && !(isUnset(localAddress) && localPort == 0);
    const bool connectedAway = !isLoopback(remoteAddress) && !isUnset(remoteAddress);
    return boundAway || connectedAway;
}

QString OpenSocket::description() const
{
    return QStringLiteral("%1 %2:%3 -> %4:%5")
        .arg(protocol, localAddress.toString())
        .arg(localPort)
        .arg(remoteAddress.toString())
        .arg(remotePort);
}

QList<OpenSocket> openInternetSockets()
{
    const QSet<QString> inodes = ownSocketInodes();
    QList<OpenSocket> sockets;
    for (const char *protocol : {"udp", "udp6", "tcp", "tcp6"}) {
        QFile table(QStringLiteral("/proc/self/net/") + QLatin1String(protocol));
        if (!table.open(QIODevice::ReadOnly)) {
            // A table may be absent, as the IPv6 ones are on a kernel without IPv6.
            continue;
        }
        table.readLine(); // the heading
        while (!table.atEnd()) {
            // The kernel pads its columns with spaces; simplified() squeezes them, so that each
            // field has a fixed index.
            const QStringList fields = QString::fromLatin1(table.readLine()).simplified().split(QLatin1Char(' '));
            // sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode
            if (fields.size() < 10 || !inodes.contains(fields.at(9))) {
                continue;
            }
            const auto [localAddress, localPort] = endpointOf(fields.at(1));
            const auto [remoteAddress, remotePort] = endpointOf(fields.at(2));
            sockets.append(
                OpenSocket {QString::fromLatin1(protocol), localAddress, localPort, remoteAddress, remotePort});
        }
    }
    return sockets;
}
