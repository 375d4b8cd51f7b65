/*
 * Writes down what a media room signals as lines of text and hands them over in batches. Each
 * connected signal adds one line to a shared list; take() first drains the calling thread's posted
 * events, then empties the list, so a batch also holds signals that were still queued. The
 * nameOf() overloads supply fixed words for the lines, and join() produces the connected rooms to
 * listen to.
 */
#include "platform/RoomEvents.h"

#include "support/Await.h"
#include "support/LoopbackMediaToken.h"

#include <QCoreApplication>

namespace {

// A disconnect without a cause gives the bare word, so a test can tell it from one with a cause.
QString describeOptional(std::optional<MediaDisconnectCause> cause)
{
    return cause ? QStringLiteral("disconnected: ") + describe(*cause) : QStringLiteral("disconnected");
}

} // namespace

// Only signals emitted after this are recorded. With the recorder as context object, the
// connections end when it is destroyed, and signals from another thread are queued to the
// recorder's own.
RoomEvents::RoomEvents(MediaRoom &room)
{
    connect(&room, &MediaRoom::connectionStateChanged, this, [this](auto state, auto previous) {
        // For example "state Connected (was Connecting)".
        add(QStringLiteral("state %1 (was %2)").arg(nameOf(state), nameOf(previous)));
    });
    connect(&room, &MediaRoom::disconnected, this, [this](auto cause) { add(describeOptional(cause)); });
    connect(&room, &MediaRoom::roomMetadataChanged, this,
            [this](const QString &metadata) { add(QStringLiteral("room metadata ") + metadata); });
    connect(&room, &MediaRoom::participantConnected, this,
            [this](const QString &identity) { add(QStringLiteral("joined ") + identity); });
    connect(&room, &MediaRoom::participantDisconnected, this,
            [this](const QString &identity) { add(QStringLiteral("left ") + identity); });
    connect(&room, &MediaRoom::participantMetadataChanged, this,
            [this](const QString &identity) { add(QStringLiteral("metadata ") + identity); });
    connect(&room, &MediaRoom::connectionQualityChanged, this, [this](const QString &identity, auto quality) {
        add(QStringLiteral("quality %1 %2").arg(identity, nameOf(quality)));
    });
    // One line for the whole list, in the order the signal gives it: a and b become "speakers
    // a,b".
    connect(&room, &MediaRoom::activeSpeakersChanged, this,
            [this](const QStringList &identities) { add(QStringLiteral("speakers ") + identities.join(',')); });
    connect(&room, &MediaRoom::trackPublished, this, [this](const QString &identity, const QString &sid) {
        add(QStringLiteral("published %1 %2").arg(identity, sid));
    });
    connect(&room, &MediaRoom::trackUnpublished, this, [this](const QString &identity, const QString &sid) {
        add(QStringLiteral("unpublished %1 %2").arg(identity, sid));
    });
    connect(&room, &MediaRoom::trackMutedChanged, this,
            [this](const QString &identity, const QString &sid, bool muted) {
                add(QStringLiteral("%1 %2 %3")
                        .arg(muted ? QStringLiteral("muted") : QStringLiteral("unmuted"), identity, sid));
            });
    connect(&room, &MediaRoom::trackSubscribed, this, [this](const QString &identity, const QString &sid) {
        add(QStringLiteral("subscribed %1 %2").arg(identity, sid));
    });
    connect(&room, &MediaRoom::trackDimensionsChanged, this,
            [this](const QString &identity, const QString &sid, QSize size) {
                // The first arg() fills %1 and %2 together, the next two fill the lowest places
                // left, %3 with the width and %4 with the height: "sized bob T1 640x360".
                add(QStringLiteral("sized %1 %2 %3x%4").arg(identity, sid).arg(size.width()).arg(size.height()));
            });
    connect(&room, &MediaRoom::dataReceived, this, [this](const MediaDataMessage &message) {
        // All four texts go into one arg() call, which replaces in a single pass, so a percent
        // sign in a topic or payload stays as it is.
        add(QStringLiteral("data \"%1\" %2 from %3: %4")
                .arg(message.topic, message.reliable ? QStringLiteral("reliable") : QStringLiteral("lossy"),
                     message.senderIdentity, QString::fromUtf8(message.payload)));
    });
}

QStringList RoomEvents::take()
{
    deliverEvents();
    // The list is left empty, so the next take() returns only newer lines.
    return std::exchange(m_lines, {});
}

// Covers the calling thread's queue only: work another thread has not posted yet is not waited
// for, and timers and sockets are not served.
void deliverEvents()
{
    // Posted events run in the order they were posted, so once this marker
    // has run, so has everything before it.
    bool delivered = false;
    // Lives in the calling thread, which puts its call at the end of that thread's queue.
    QObject marker;
    QMetaObject::invokeMethod(
        &marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    while (!delivered) {
        QCoreApplication::sendPostedEvents();
    }
}

// With no default, a compiler can warn about a state added later. The last state leaves the switch
// by break, which gives every path a return value.
QString nameOf(MediaConnectionState state)
{
    switch (state) {
    case MediaConnectionState::disconnected: return QStringLiteral("Disconnected");
    case MediaConnectionState::connecting: return QStringLiteral("Connecting");
    case MediaConnectionState::connected: return QStringLiteral("Connected");
    case MediaConnectionState::reconnecting: break;
    }
    return QStringLiteral("Reconnecting");
}

// Built like the one above, with lost as the case that falls out of the switch.
QString nameOf(MediaConnectionQuality quality)
{
    switch (quality) {
    case MediaConnectionQuality::unknown: return QStringLiteral("Unknown");
    case MediaConnectionQuality::excellent: return QStringLiteral("Excellent");
    case MediaConnectionQuality::good: return QStringLiteral("Good");
    case MediaConnectionQuality::poor: return QStringLiteral("Poor");
    case MediaConnectionQuality::lost: break;
    }
    return QStringLiteral("Lost");
}

// Returns only after the connection attempt has finished, so a RoomEvents attached to the result
// misses the signals of joining. The room is given a pointer to this call's hub, so keep the call
// alive as long as its rooms.
std::unique_ptr<LoopbackMediaRoom> LoopbackCall::join(const QString &identity, const QString &name)
{
    auto room = std::make_unique<LoopbackMediaRoom>(&hub);
    await(room->connectToRoom(address(), LoopbackMediaToken {identity, name}.encoded()));
    return room;
}
