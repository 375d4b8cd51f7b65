#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

// The payload of a RED packet (RFC 2198): a header for each redundant block
// (its payload type, how long before the packet's own timestamp it was
// taken, its length), a last one for the primary block, then the blocks,
// redundant ones first, oldest first. The blocks point into the payload.
struct RedBlock
{
    int payloadType = 0;
    quint32 timestampOffset = 0; // 0 for the primary
    const uchar *data = nullptr;
    qsizetype size = 0;
};

struct RedPacket
{
    QList<RedBlock> redundant;
    RedBlock primary;
};

// None when the headers run past the payload or their lengths add up to more
// than it holds.
std::optional<RedPacket> readRedPacket(const uchar *payload, qsizetype size);
