/*
 * Expands each four-byte entry into its own number followed by those its mask marks, lowest bit
 * first.
 */
#include "platform/livekit/NackEntries.h"

QList<quint16> nackedSequences(QByteArrayView entries)
{
    constexpr int kEntryBytes = 4;
    constexpr int kMaskBits = 16;
    const auto bigEndian16
        = [&entries](qsizetype at) { return quint16((quint8(entries[at]) << 8) | quint8(entries[at + 1])); };
    QList<quint16> sequences;
    for (qsizetype at = 0; at + kEntryBytes <= entries.size(); at += kEntryBytes) {
        const quint16 first = bigEndian16(at);
        const quint16 mask = bigEndian16(at + 2);
        sequences.append(first);
        for (int bit = 0; bit < kMaskBits; ++bit) {
            if (mask & (1U << bit)) {
                // Bit 0 means first + 1, and the cast wraps past 65535: first 65534 with mask
                // 0x0005 gives 65534, 65535 and 1.
                sequences.append(quint16(first + bit + 1));
            }
        }
    }
    return sequences;
}
