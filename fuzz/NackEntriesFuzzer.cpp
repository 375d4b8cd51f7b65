// The entries of a server's NACK, of any length: every number asked for is
// an entry's own or one of the sixteen after it, and no more are asked for
// than the entries can name.
#include "FuzzCheck.h"

#include "platform/livekit/NackEntries.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::size_t kEntryBytes = 4;
    QList<quint16> firsts;
    for (std::size_t at = 0; at + kEntryBytes <= size; at += kEntryBytes) {
        firsts.append(quint16(data[at] << 8 | data[at + 1]));
    }
    const QList<quint16> asked = nackedSequences(QByteArrayView(data, qsizetype(size)));
    FUZZ_CHECK(asked.size() <= firsts.size() * 17);
    for (const quint16 sequence : asked) {
        FUZZ_CHECK(std::any_of(firsts.cbegin(), firsts.cend(),
                               [sequence](quint16 first) { return quint16(sequence - first) <= 16; }));
    }
    return 0;
}
