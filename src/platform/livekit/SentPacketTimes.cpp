/*
 * Finds the transport-wide number in an RTP packet's header extension and remembers when that
 * packet was sent. noteSent() packs number and time into one atomic word of a ring, so sentAt()
 * can read it without a lock and never pairs one packet's number with another's time.
 */
#include "platform/livekit/SentPacketTimes.h"

#include <algorithm>

namespace {

constexpr quint64 kTimeBits = 48;
constexpr quint64 kTimeMask = (quint64(1) << kTimeBits) - 1;

quint16 bigEndian16(QByteArrayView bytes, qsizetype at)
{
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

// RTP and RTCP share the connection; an RTCP packet's second byte is its
// type, 192 to 223, which no RTP payload type with its marker bit takes.
bool isRtp(QByteArrayView packet)
{
    if (packet.size() < 12 || (quint8(packet[0]) >> 6) != 2) {
        return false;
    }
    const int second = quint8(packet[1]);
    return second < 192 || second > 223;
}

// In the one-byte form the first byte holds the id above and the length less one below, so 0x31 is
// id 3 with two bytes; the two-byte form gives each a byte of its own.
std::optional<quint16> numberInElements(QByteArrayView elements, bool twoByte, int extensionId)
{
    qsizetype at = 0;
    while (at < elements.size()) {
        const int first = quint8(elements[at]);
        if (first == 0) { // padding between elements
            ++at;
            continue;
        }
        int id = first;
        qsizetype length = 0;
        qsizetype header = 2;
        if (twoByte) {
            if (at + 1 >= elements.size()) {
                return std::nullopt;
            }
            length = quint8(elements[at + 1]);
        } else {
            id = first >> 4;
            length = (first & 0x0f) + 1;
            header = 1;
            if (id == 15) { // the rest is not to be read
                return std::nullopt;
            }
        }
        // An element that claims more than is left ends the search, which keeps the read below
        // within the view.
        if (at + header + length > elements.size()) {
            return std::nullopt;
        }
        if (id == extensionId && length == 2) {
            return bigEndian16(elements, at + header);
        }
        at += header + length;
    }
    return std::nullopt;
}

} // namespace

std::optional<quint16> SentPacketTimes::transportWideNumber(QByteArrayView packet, int extensionId)
{
    if (!isRtp(packet) || !(quint8(packet[0]) & 0x10)) {
        return std::nullopt;
    }
    // The fixed header is 12 bytes and each contributing source adds 4, so with two of them the
    // extension starts at byte 20.
    const qsizetype extension = 12 + 4 * qsizetype(quint8(packet[0]) & 0x0f);
    if (extension + 4 > packet.size()) {
        return std::nullopt;
    }
    const quint16 profile = bigEndian16(packet, extension);
    // The length field counts 32-bit words after the extension's own 4-byte header: 3 means 12
    // bytes.
    const qsizetype length = 4 * qsizetype(bigEndian16(packet, extension + 2));
    if (extension + 4 + length > packet.size()) {
        return std::nullopt;
    }
    const QByteArrayView elements = packet.sliced(extension + 4, length);
    if (profile == 0xbede) {
        return numberInElements(elements, false, extensionId);
    }
    // The low four bits are left to the application, so 0x1000 to 0x100f all mark the two-byte
    // form.
    if ((profile & 0xfff0) == 0x1000) {
        return numberInElements(elements, true, extensionId);
    }
    return std::nullopt;
}

void SentPacketTimes::noteSent(QByteArrayView packet, int extensionId, std::chrono::nanoseconds at)
{
    if (const std::optional<quint16> number = transportWideNumber(packet, extensionId)) {
        const auto microseconds = quint64(std::chrono::duration_cast<std::chrono::microseconds>(at).count());
        // Relaxed order is enough, as the word stands alone and publishes no other data. Number
        // 5000 overwrites 904, 4096 before it.
        m_sent[*number % kKept].store((quint64(*number) << kTimeBits) | (microseconds & kTimeMask),
                                      std::memory_order_relaxed);
    }
}

std::optional<std::chrono::nanoseconds> SentPacketTimes::sentAt(quint16 number,
                                                                std::chrono::nanoseconds numberedAt) const
{
    const quint64 kept = m_sent[number % kKept].load(std::memory_order_relaxed);
    const std::chrono::nanoseconds sent = std::chrono::microseconds(qint64(kept & kTimeMask));
    // A packet reaches the sender after it is numbered; a time before that
    // is of a packet that had the number before it.
    if (kept >> kTimeBits != number || sent + std::chrono::microseconds(1) < numberedAt) {
        return std::nullopt;
    }
    // Storing whole microseconds may put the time just before the numbering: sent at 5,000,900 ns,
    // it reads back as 5,000,000. The microsecond of slack above accepts that for a packet
    // numbered at 5,000,700, and the later of the two is returned.
    return std::max(sent, numberedAt);
}
