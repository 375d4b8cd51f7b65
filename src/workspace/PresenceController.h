#pragma once

#include "platform/clock/Sleeper.h"
#include "service/AccessTokenProvider.h"
#include "workspace/PresenceEvents.h"
#include "workspace/PresenceSocket.h"
#include "workspace/PresenceStatus.h"
#include "workspace/PresenceStore.h"
#include "workspace/SeenOnce.h"

#include <QDateTime>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class SystemEvents;

// The application's presence model: owns the presence socket and the store
// of who is where, turns the service's events into state or hands them on,
// lets knocks and summary exports through once, and restarts the channel when
// the computer wakes. The service sends the whole snapshot on every change:
// snapshots that arrive together reach the store once, the newest, in the
// next turn of the event loop, and always before any later event is handled.
class PresenceController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one presence controller.")
    Q_PROPERTY(PresenceStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSet<QString> lockedRooms READ lockedRooms NOTIFY lockedRoomsChanged)
    Q_PROPERTY(PresenceStore *store READ store CONSTANT)

public:
    // How many knocks and how many exports are remembered as handed on.
    static constexpr qsizetype kSeenLimit = 200;

    PresenceController(ForcingAccessTokenProvider accessToken, const QUrl &baseURL, const SystemEvents &systemEvents,
                       std::optional<Sleeper> sleep = std::nullopt, QObject *parent = nullptr);

    PresenceStore *store() { return &m_store; }
    // Where the shell announces rooms and typing.
    PresenceSocket &socket() { return m_socket; }
    const PresenceStatus &status() const { return m_status; }
    const QSet<QString> &lockedRooms() const { return m_lockedRooms; }

    // Follows a change of the selected workspace: what was known of the old
    // one is forgotten at once, before the new one's first snapshot.
    void followWorkspace(const QString &workspaceId);
    // Stops presence altogether (signing out, quitting); only
    // followWorkspace() starts it again.
    void stop();

signals:
    void statusChanged();
    void lockedRoomsChanged();
    // The service's events, each emitted while its event is handled, after
    // the event's own state changes.
    void roomsChanged();
    void messageArrived(const PresenceEvents::NewMessage &message);
    void typingArrived(const PresenceEvents::Typing &typing);
    void knockArrived(const PresenceEvents::Knock &knock);
    void knockAnswered(const PresenceEvents::KnockAnswered &answer);
    void chatCleared(const QString &roomId);
    void summaryExported(const PresenceEvents::SummaryExported &exported);

private:
    void handle(const PresenceFrame &frame);
    void applySnapshot(const std::optional<PresenceStore::Snapshot> &snapshot);
    void applyPendingSnapshot();
    void applyRoomLock(const QJsonValue &data);
    void reportRoomsChanged(const QJsonValue &data);
    void handOnMessage(const QJsonValue &data);
    void handOnTyping(const QJsonValue &data);
    void handOnChatCleared(const QJsonValue &data);
    void handOnKnock(const QJsonValue &data);
    void handOnKnockAnswer(const QJsonValue &data);
    void handOnExport(const QJsonValue &data);
    void setStatus(const PresenceStatus &status);
    void setLockedRooms(const QSet<QString> &rooms);

    struct PendingSnapshot
    {
        PresenceStore::Snapshot snapshot;
        QDateTime receivedAt;
    };

    PresenceStore m_store;
    std::optional<PendingSnapshot> m_pendingSnapshot;
    PresenceStatus m_status;
    QSet<QString> m_lockedRooms;
    SeenOnce<QString> m_seenKnocks {kSeenLimit};
    SeenOnce<QString> m_seenExports {kSeenLimit};
    PresenceSocket m_socket;
};
