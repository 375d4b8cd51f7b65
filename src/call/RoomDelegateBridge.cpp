#include "call/RoomDelegateBridge.h"

#include "call/CallSession.h"

template<typename Handler> void RoomDelegateBridge::deliver(Handler handler) const
{
    if (m_session) {
        handler(*m_session);
    }
}

RoomDelegateBridge::RoomDelegateBridge(MediaRoom &room, CallSession *session)
    : QObject(session)
    , m_session(session)
{
    connect(&room, &MediaRoom::connectionStateChanged, this,
            [this](MediaConnectionState state) { deliver([state](CallSession &session) { session.apply(state); }); });
    connect(&room, &MediaRoom::disconnected, this, [this](std::optional<MediaDisconnectCause> cause) {
        deliver([cause](CallSession &session) { session.apply(cause); });
    });
    connect(&room, &MediaRoom::roomMetadataChanged, this, [this](const QString &metadata) {
        deliver([metadata](CallSession &session) { session.applyRoomMetadata(metadata); });
    });
    const auto rosterChanged = [this] { deliver([](CallSession &session) { session.markRosterStale(); }); };
    connect(&room, &MediaRoom::participantConnected, this, rosterChanged);
    connect(&room, &MediaRoom::participantActive, this,
            [this] { deliver([](CallSession &session) { session.reannounceHand(); }); });
    connect(&room, &MediaRoom::participantDisconnected, this, rosterChanged);
    connect(&room, &MediaRoom::participantMetadataChanged, this, rosterChanged);
    connect(&room, &MediaRoom::connectionQualityChanged, this, rosterChanged);
    connect(&room, &MediaRoom::activeSpeakersChanged, this, rosterChanged);
    // A newly published track is subscribed by the room unless declined at
    // once: one of a participant in this room must be declined before its
    // sound arrives.
    connect(&room, &MediaRoom::trackPublished, this, [this] {
        deliver([](CallSession &session) {
            session.markRosterStale();
            session.reconcileRoomAudio();
        });
    });
    connect(&room, &MediaRoom::trackUnpublished, this, rosterChanged);
    connect(&room, &MediaRoom::trackMutedChanged, this, rosterChanged);
    // Strokes are placed by a share's aspect, so a size change must reach
    // the share list.
    connect(&room, &MediaRoom::trackDimensionsChanged, this, rosterChanged);
    // A track received only now shows in the roster (a camera's picture).
    connect(&room, &MediaRoom::trackSubscribed, this, [this](const QString &identity) {
        deliver([&identity](CallSession &session) {
            session.restoreVolume(identity);
            session.markRosterStale();
        });
    });
    connect(&room, &MediaRoom::localDeviceFailed, this, [this](MediaTrackSource source, const QString &reason) {
        deliver([source, reason](CallSession &session) { session.localDeviceFailed(source, reason); });
    });
    connect(&room, &MediaRoom::dataReceived, this, [this](const MediaDataMessage &message) {
        const std::optional<QString> sender
            = message.senderIdentity.isEmpty() ? std::nullopt : std::optional(message.senderIdentity);
        deliver([&message, &sender](CallSession &session) { session.receive(message.payload, message.topic, sender); });
    });
}
