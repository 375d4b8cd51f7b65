// The payload of every received RED packet (RFC 2198): what is read lies
// within it, the blocks follow their headers in order, and they and the
// primary together hold every byte after the headers.
#include "FuzzCheck.h"

#include "platform/livekit/RedPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *payload = reinterpret_cast<const uchar *>(data);
    const std::optional<RedPacket> packet = readRedPacket(payload, qsizetype(size));
    if (!packet) {
        return 0;
    }
    const qsizetype headers = 4 * packet->redundant.size() + 1;
    const uchar *next = payload + headers;
    for (const RedBlock &block : packet->redundant) {
        FUZZ_CHECK(block.data == next && block.size >= 0 && block.size < 1024);
        FUZZ_CHECK(block.timestampOffset < (1u << 14) && block.payloadType < 128);
        next += block.size;
    }
    FUZZ_CHECK(packet->primary.data == next && packet->primary.payloadType < 128);
    FUZZ_CHECK(next + packet->primary.size == payload + size);
    return 0;
}
