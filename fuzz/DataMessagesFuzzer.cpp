// What other participants send through the media room: chat, hands and
// reactions, drawing and smart room audio messages, and the participant's,
// room's and share track's texts the media server carries for them. Every
// reader answers "none" for what it cannot use and never throws; a message
// that reads writes back to the same message.
#include "FuzzCheck.h"

#include "call/ParticipantMetadata.h"
#include "call/PresencePayload.h"
#include "roomaudio/SmartRoomAudioPayload.h"
#include "service/ChatMessage.h"
#include "service/RoomLockMetadata.h"
#include "service/RoomRecordingMetadata.h"
#include "share/DrawingPayload.h"
#include "share/ShareName.h"

namespace {

const QString kSender = QStringLiteral("sender-identity");

void chatRoundTrips(const QByteArray &bytes)
{
    if (const std::optional<ChatMessage> message = ChatMessage::decode(bytes, kSender)) {
        FUZZ_CHECK(message->authorIdentity == kSender);
        FUZZ_CHECK(ChatMessage::decode(message->encodedForChannel(), kSender) == message);
    }
}

template<typename Payload> void roundTrips(const QByteArray &bytes)
{
    if (const std::optional<Payload> payload = Payload::decode(bytes)) {
        FUZZ_CHECK(Payload::decode(payload->encoded()) == payload);
    }
}

void metadataReads(const QString &text)
{
    ParticipantMetadata::parse(text);
    RoomLockMetadata::parse(text);
    RoomRecordingMetadata::parse(text);
}

void shareNameReads(const QString &text)
{
    ShareName::parse(text);
    const QList<std::optional<QString>> names {text, std::nullopt, text};
    for (qsizetype position = 0; position < names.size(); ++position) {
        ShareName::describe(names, position);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzCheck::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    chatRoundTrips(bytes);
    roundTrips<PresencePayload>(bytes);
    roundTrips<DrawingPayload>(bytes);
    roundTrips<SmartRoomAudioPayload>(bytes);
    const QString text = FuzzCheck::text(data, size);
    metadataReads(text);
    shareNameReads(text);
    return 0;
}
