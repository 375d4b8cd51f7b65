/*
 * Turns the frames that the socket delivers into presence state or into signals for the rest of
 * the application. Snapshots are parked and applied to the store by a queued call, while any other
 * event first applies the parked snapshot and is then dispatched by name through a table of
 * handlers. Knocks and exports also pass a filter of remembered keys, so that repeats are not
 * emitted. Switching workspace and stopping both drop the parked snapshot, the store's contents
 * and the locked rooms.
 */
#include "workspace/PresenceController.h"

#include "workspace/SystemEvents.h"

#include <QHash>
#include <QPointer>

namespace {

// Admitting a knock and forgetting it both build their key here, so an answer clears exactly the
// knock it belongs to: room "r1" and user "u1" give "r1:u1".
QString knockKey(const QString &roomId, const QString &userId)
{
    return roomId + QLatin1Char(':') + userId;
}

} // namespace

PresenceController::PresenceController(ForcingAccessTokenProvider accessToken, const QUrl &baseURL,
                                       const SystemEvents &systemEvents, std::optional<Sleeper> sleep, QObject *parent)
    : QObject(parent)
    , m_socket(baseURL, std::move(accessToken), std::move(sleep))
{
    QObject::connect(&m_socket, &PresenceSocket::frameArrived, this, &PresenceController::handle);
    QObject::connect(&m_socket, &PresenceSocket::statusChanged, this, &PresenceController::setStatus);
    QObject::connect(&systemEvents, &SystemEvents::didWake, this, [this] { m_socket.restartAfterWake(); });
}

void PresenceController::followWorkspace(const QString &workspaceId)
{
    // A snapshot of the old workspace may still be parked; left here, the queued call would put it
    // into the store just cleared.
    m_pendingSnapshot.reset();
    m_store.clear();
    setLockedRooms({});
    m_socket.connectTo(workspaceId);
}

void PresenceController::stop()
{
    m_socket.stop();
    m_pendingSnapshot.reset();
    m_store.clear();
    setLockedRooms({});
    setStatus(PresenceStatus::idle());
}

void PresenceController::handle(const PresenceFrame &frame)
{
    if (frame.event == QLatin1String("presence")) {
        applySnapshot(frame.snapshot);
        return;
    }
    using Handler = void (PresenceController::*)(const QJsonValue &);
    static const QHash<QString, Handler> handlers {
        {QStringLiteral("room:lock"), &PresenceController::applyRoomLock},
        {QStringLiteral("room:created"), &PresenceController::reportRoomsChanged},
        {QStringLiteral("room:updated"), &PresenceController::reportRoomsChanged},
        {QStringLiteral("room:deleted"), &PresenceController::reportRoomsChanged},
        {QStringLiteral("message:new"), &PresenceController::handOnMessage},
        {QStringLiteral("chat:typing"), &PresenceController::handOnTyping},
        {QStringLiteral("chat:cleared"), &PresenceController::handOnChatCleared},
        {QStringLiteral("room:knock"), &PresenceController::handOnKnock},
        {QStringLiteral("room:knock:answered"), &PresenceController::handOnKnockAnswer},
        {QStringLiteral("summary:exported"), &PresenceController::handOnExport},
    };
    // Whoever hears of this event finds the store as the service saw it then.
    applyPendingSnapshot();
    // A name missing from the table gives a null member pointer, so an unknown event is ignored,
    // though the parked snapshot has been applied by then.
    if (const Handler handler = handlers.value(frame.event)) {
        (this->*handler)(frame.data);
    }
}

// Each snapshot is read as it comes, so that one that does not read leaves
// the last good one to be applied.
void PresenceController::applySnapshot(const std::optional<PresenceStore::Snapshot> &snapshot)
{
    if (!snapshot) {
        return;
    }
    // Only the first snapshot of a burst queues a call. If three arrive before it runs, the second
    // and third just replace the parked one, and the store gets the third with its own time of
    // arrival.
    const bool isScheduled = m_pendingSnapshot.has_value();
    m_pendingSnapshot = PendingSnapshot {*snapshot, QDateTime::currentDateTimeUtc()};
    if (!isScheduled) {
        QMetaObject::invokeMethod(this, &PresenceController::applyPendingSnapshot, Qt::QueuedConnection);
    }
}

void PresenceController::applyPendingSnapshot()
{
    // Nothing is parked when another event has already applied the snapshot, or a workspace change
    // has dropped it, before the queued call runs.
    if (!m_pendingSnapshot) {
        return;
    }
    // Taken out before the store is touched, so that a call made while apply() runs cannot apply
    // the same snapshot again.
    const PendingSnapshot pending = std::move(*m_pendingSnapshot);
    m_pendingSnapshot.reset();
    m_store.apply(pending.snapshot, pending.receivedAt);
}

void PresenceController::applyRoomLock(const QJsonValue &data)
{
    const auto lock = PresenceEvents::read<PresenceEvents::RoomLock>(data);
    if (!lock) {
        return;
    }
    // Changed in a copy, so that setLockedRooms() can compare it with the current set: locking a
    // room already locked emits nothing.
    QSet<QString> rooms = m_lockedRooms;
    if (lock->locked) {
        rooms.insert(lock->roomId);
    } else {
        rooms.remove(lock->roomId);
    }
    setLockedRooms(rooms);
}

void PresenceController::reportRoomsChanged(const QJsonValue &)
{
    // The payload is not read: a room created, updated or deleted raises the same signal, which
    // does not tell which room it was.
    emit roomsChanged();
}

void PresenceController::handOnMessage(const QJsonValue &data)
{
    const auto message = PresenceEvents::read<PresenceEvents::NewMessage>(data);
    if (message) {
        emit messageArrived(*message);
    }
}

void PresenceController::handOnTyping(const QJsonValue &data)
{
    const auto typing = PresenceEvents::read<PresenceEvents::Typing>(data);
    if (typing) {
        emit typingArrived(*typing);
    }
}

void PresenceController::handOnChatCleared(const QJsonValue &data)
{
    const auto cleared = PresenceEvents::read<PresenceEvents::ChatCleared>(data);
    if (cleared) {
        emit chatCleared(cleared->roomId);
    }
}

void PresenceController::handOnKnock(const QJsonValue &data)
{
    const auto knock = PresenceEvents::read<PresenceEvents::Knock>(data);
    // The payload is checked first, so one that does not read never reaches the filter.
    if (!knock || !m_seenKnocks.admit(knockKey(knock->roomId, knock->userId))) {
        return;
    }
    emit knockArrived(*knock);
}

// An answer ends the knock, so that the same person knocking again later is
// heard again.
void PresenceController::handOnKnockAnswer(const QJsonValue &data)
{
    const auto answer = PresenceEvents::read<PresenceEvents::KnockAnswered>(data);
    if (!answer) {
        return;
    }
    m_seenKnocks.forget(knockKey(answer->roomId, answer->userId));
    emit knockAnswered(*answer);
}

void PresenceController::handOnExport(const QJsonValue &data)
{
    const auto exported = PresenceEvents::read<PresenceEvents::SummaryExported>(data);
    // The key pairs session and service, so one session exported to two services is announced
    // twice, once for each.
    if (!exported || !m_seenExports.admit(exported->sessionId + QLatin1Char(':') + exported->service)) {
        return;
    }
    emit summaryExported(*exported);
}

void PresenceController::setStatus(const PresenceStatus &status)
{
    if (status == m_status) {
        return;
    }
    // Stored before the signal, so that a listener reading status() gets the new value.
    m_status = status;
    emit statusChanged();
}

void PresenceController::setLockedRooms(const QSet<QString> &rooms)
{
    if (rooms == m_lockedRooms) {
        return;
    }
    m_lockedRooms = rooms;
    emit lockedRoomsChanged();
}
