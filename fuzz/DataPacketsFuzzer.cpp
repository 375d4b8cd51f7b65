// A packet on one of the subscriber's data channels, read as the room reads
// it before handing the message on. Only LiveKit's two channels carry
// messages, the reliable one reliable ones; no payload is larger than the
// largest we accept; nothing throws; and a message that reads, written as we
// send messages, reads back the same.
#include "FuzzCheck.h"
#include "LiveKitChecks.h"

#include "platform/livekit/LiveKitProtocol.h"

namespace {

void readsBackAlike(const LiveKitProtocol::ReceivedData &data)
{
    const std::string written = LiveKitProtocol::dataPacketOf(data.message, data.sequence).SerializeAsString();
    const std::optional<LiveKitProtocol::ReceivedData> back = LiveKitProtocol::receivedData(
        LiveKitProtocol::dataChannelOf(data.message.reliable), QByteArray::fromStdString(written));
    FUZZ_CHECK(back && back->message == data.message && back->sequence == data.sequence);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    LiveKitChecks::quietProtobufLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    FUZZ_CHECK(!LiveKitProtocol::receivedData(QStringLiteral("_custom"), bytes));
    for (const bool reliable : {true, false}) {
        const std::optional<LiveKitProtocol::ReceivedData> read
            = LiveKitProtocol::receivedData(LiveKitProtocol::dataChannelOf(reliable), bytes);
        if (!read) {
            continue;
        }
        FUZZ_CHECK(read->message.reliable == reliable);
        FUZZ_CHECK(read->message.payload.size() <= LiveKitProtocol::kLargestDataPacket);
        readsBackAlike(*read);
    }
    return 0;
}
