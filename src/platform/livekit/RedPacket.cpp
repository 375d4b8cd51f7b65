/*
 * Parsing takes two passes: headers are read up to the one whose top bit is clear, then the block
 * lengths are walked to point each block at its bytes, and the primary gets whatever is left.
 */
#include "platform/livekit/RedPacket.h"

std::optional<RedPacket> readRedPacket(const uchar *payload, qsizetype size)
{
    RedPacket packet;
    qsizetype offset = 0;
    for (;;) {
        if (offset >= size) {
            return std::nullopt;
        }
        const uchar first = payload[offset];
        if ((first & 0x80) == 0) {
            packet.primary.payloadType = first & 0x7f;
            ++offset;
            break;
        }
        if (offset + 4 > size) {
            return std::nullopt;
        }
        RedBlock block;
        block.payloadType = first & 0x7f;
        // Fourteen bits of offset, then ten of length: bytes 0x0F 0x00 0x50 give 960 and 80.
        block.timestampOffset = (quint32(payload[offset + 1]) << 6) | (quint32(payload[offset + 2]) >> 2);
        block.size = ((qsizetype(payload[offset + 2]) & 0x03) << 8) | qsizetype(payload[offset + 3]);
        packet.redundant.append(block);
        offset += 4;
    }
    for (RedBlock &block : packet.redundant) {
        if (block.size > size - offset) {
            return std::nullopt;
        }
        block.data = payload + offset;
        offset += block.size;
    }
    // Nothing left is accepted too, as a primary of size 0.
    packet.primary.data = payload + offset;
    packet.primary.size = size - offset;
    return packet;
}
