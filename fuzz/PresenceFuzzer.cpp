// The presence channel: a frame from the service, then its payload read as
// every event's payload the client knows (the event's own name chooses only
// one of them in the client; here each one meets every shape). Nothing
// throws: a payload that does not read is dropped.
#include "FuzzCheck.h"

#include "workspace/PresenceEvents.h"
#include "workspace/PresenceFrame.h"
#include "workspace/PresenceStore.h"

#include <QJsonValue>

namespace {

template<typename Payload> void reads(const QJsonValue &data)
{
    PresenceEvents::read<Payload>(data);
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
    const std::optional<PresenceFrame> frame = PresenceFrame::read(bytes);
    // A frame's event as found without reading its payload is the one the
    // received text reads with: a snapshot is never taken for another event.
    const QString text = QString::fromUtf8(bytes);
    if (const std::optional<QStringView> eventName = PresenceFrame::eventName(text)) {
        const std::optional<PresenceFrame> received = PresenceFrame::read(text.toUtf8());
        FUZZ_CHECK(!received || *eventName == received->event);
    }
    if (!frame) {
        return 0;
    }
    // The payload handed on is always one JSON object or array.
    FUZZ_CHECK(frame->data.isObject() || frame->data.isArray());

    if (const auto &snapshot = frame->snapshot) {
        FUZZ_CHECK(frame->event == QLatin1String("presence"));
        PresenceStore store;
        store.apply(*snapshot);
        FUZZ_CHECK(store.occupants() == snapshot->rooms);
        FUZZ_CHECK(store.people() == snapshot->people);
    }
    reads<PresenceEvents::RoomLock>(frame->data);
    reads<PresenceEvents::ChatCleared>(frame->data);
    reads<PresenceEvents::NewMessage>(frame->data);
    reads<PresenceEvents::Typing>(frame->data);
    reads<PresenceEvents::Knock>(frame->data);
    reads<PresenceEvents::KnockAnswered>(frame->data);
    reads<PresenceEvents::SummaryExported>(frame->data);
    return 0;
}
