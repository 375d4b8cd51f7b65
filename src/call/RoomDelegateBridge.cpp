#include "call/RoomDelegateBridge.h"

#include "call/CallSession.h"

#include <QMetaObject>

template<typename Handler> void RoomDelegateBridge::forward(Handler handler)
{
    QMetaObject::invokeMethod(
        this,
        [session = m_session, handler = std::move(handler)] {
            if (session) {
                handler(*session);
            }
        },
        Qt::QueuedConnection);
}

RoomDelegateBridge::RoomDelegateBridge(MediaRoom &room, CallSession *session)
    : QObject(session)
    , m_session(session)
{
    connect(&room, &MediaRoom::connectionStateChanged, this,
            [this](MediaConnectionState state) { forward([state](CallSession &session) { session.apply(state); }); });
    connect(&room, &MediaRoom::disconnected, this, [this](std::optional<MediaDisconnectCause> cause) {
        forward([cause](CallSession &session) { session.apply(cause); });
    });
    connect(&room, &MediaRoom::roomMetadataChanged, this, [this](const QString &metadata) {
        forward([metadata](CallSession &session) { session.applyRoomMetadata(metadata); });
    });
    const auto refresh = [this] { refreshRoster(); };
    connect(&room, &MediaRoom::participantConnected, this, refresh);
    connect(&room, &MediaRoom::participantDisconnected, this, refresh);
    connect(&room, &MediaRoom::participantMetadataChanged, this, refresh);
    connect(&room, &MediaRoom::connectionQualityChanged, this, refresh);
    connect(&room, &MediaRoom::activeSpeakersChanged, this, refresh);
    // A newly published track is subscribed by the room unless declined at
    // once: one of a participant in this room must be declined before its
    // sound arrives.
    connect(&room, &MediaRoom::trackPublished, this, [this] {
        refreshRoster();
        forward([](CallSession &session) { session.reconcileRoomAudio(); });
    });
    connect(&room, &MediaRoom::trackUnpublished, this, refresh);
    connect(&room, &MediaRoom::trackMutedChanged, this, refresh);
    // Strokes are placed by a share's aspect, so a size change must reach
    // the share list.
    connect(&room, &MediaRoom::trackDimensionsChanged, this, refresh);
    connect(&room, &MediaRoom::trackSubscribed, this, [this](const QString &identity) {
        forward([identity](CallSession &session) { session.restoreVolume(identity); });
    });
    connect(&room, &MediaRoom::localDeviceFailed, this, [this](MediaTrackSource source, const QString &reason) {
        forward([source, reason](CallSession &session) { session.localDeviceFailed(source, reason); });
    });
    connect(&room, &MediaRoom::dataReceived, this, [this](const MediaDataMessage &message) {
        const std::optional<QString> sender
            = message.senderIdentity.isEmpty() ? std::nullopt : std::optional(message.senderIdentity);
        forward([message, sender](CallSession &session) { session.receive(message.payload, message.topic, sender); });
    });
}

void RoomDelegateBridge::refreshRoster()
{
    if (m_isRefreshQueued) {
        return;
    }
    m_isRefreshQueued = true;
    forward([this](CallSession &session) {
        m_isRefreshQueued = false;
        session.refresh();
    });
}
