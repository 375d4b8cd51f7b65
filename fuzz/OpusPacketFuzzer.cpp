// The first bytes of every received sound packet, as the decoder gets them:
// a length is whole 2.5 ms steps within what one packet may hold, or none.
#include "FuzzCheck.h"

#include "platform/livekit/LostPacketLength.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr qint64 kStep = 2'500'000;
    constexpr qint64 kLongestPacket = 120'000'000;
    if (const std::optional<qint64> length = LostPacketLength::ofPacket(data, size)) {
        FUZZ_CHECK(*length > 0 && *length <= kLongestPacket && *length % kStep == 0);
    }
    LostPacketLength stream;
    stream.notePacket(data, size);
    const qint64 concealed = stream.wholePackets(qint64(size) * 1'000'000);
    FUZZ_CHECK(concealed > 0 && concealed % kStep == 0);
    return 0;
}
