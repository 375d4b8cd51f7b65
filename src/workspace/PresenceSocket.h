#pragma once

#include "platform/clock/Alarm.h"
#include "platform/clock/Sleeper.h"
#include "service/AccessTokenProvider.h"
#include "workspace/PresenceFrame.h"
#include "workspace/PresenceStatus.h"
#include "workspace/ReconnectBackoff.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

class PresenceConnection;

// The client end of the presence channel: one WebSocket for the selected
// workspace, authenticated by its first frame, kept alive by a heartbeat and
// reconnected with a back-off after a loss, until the service refuses it. The
// connection itself receives and reads on a thread of the socket's own.
class PresenceSocket : public QObject
{
    Q_OBJECT

public:
    using Status = PresenceStatus;

    static constexpr double kPingIntervalSeconds = 20;
    // From opening the socket to the first presence frame. The WebSocket
    // itself never gives up on a handshake, nor on a service that upgrades
    // and then stays silent.
    static constexpr double kAttemptDeadlineSeconds = 20;
    // Qt takes messages of up to 2 GiB whole into memory by default. The
    // service's largest, a busy workspace's snapshot, is a few MiB; 16 MiB
    // leaves it room to grow while holding what one message costs in check.
    static constexpr qint64 kLargestMessageBytes = 16 * 1024 * 1024;

    // Every wait of the channel (back-off, heartbeat, deadline) is taken on
    // `sleep`; without one, in real time.
    PresenceSocket(QUrl baseURL, ForcingAccessTokenProvider accessToken, std::optional<Sleeper> sleep = std::nullopt,
                   QObject *parent = nullptr);
    ~PresenceSocket() override;

    // The channel's address for an API address: the scheme mapped to ws or
    // wss and "/ws/presence" appended to the path. Nothing for any other
    // scheme or an address that cannot be rebuilt.
    static std::optional<QUrl> socketURL(const QUrl &baseURL);

    // Connects to the workspace; for the one already held this only acts
    // while idle or refused.
    void connectTo(const QString &workspaceId);
    // Remembers the room, so that it is announced again after every
    // reconnection, and announces it now.
    void enter(const QString &roomId);
    void leave(const QString &roomId);
    // Dropped, not queued, without a connection, and before authentication
    // for everything but "auth".
    void send(const QString &event, const QMap<QString, QString> &payload = {});
    // Ends the connection, the attempt, the wait and the heartbeat; keeps the
    // status, the workspace, the room, the back-off and the failure count.
    void teardown();
    // Wants no connection any more: forgets the workspace and the room, tears
    // down and goes idle, so that nothing but connectTo() starts it again.
    void stop();
    // After the computer woke: a fresh attempt from the first back-off step,
    // unless no workspace is held or the socket was refused.
    void restartAfterWake();

    const Status &status() const { return m_status; }
    const std::optional<QString> &workspaceId() const { return m_workspaceId; }
    const std::optional<QString> &enteredRoomId() const { return m_enteredRoomId; }

signals:
    // Every received frame that names an event, read off the GUI thread.
    void frameArrived(const PresenceFrame &frame);
    void statusChanged(const PresenceStatus &status);

private:
    void startAttempt();
    static QCoro::Task<> run(QPointer<PresenceSocket> self, quint64 generation, QString workspaceId,
                             ForcingAccessTokenProvider accessToken, bool forceRefresh);
    void open(quint64 generation, const QString &workspaceId, const QString &accessToken);
    void handle(quint64 generation, const PresenceFrame &frame);
    void authenticate(quint64 generation);
    void handleClose(int code);
    void attemptExpired();
    void scheduleReconnect(Status::Cause cause = Status::Cause::connectionLost);
    void startPingLoop();
    void setStatus(Status status);
    void takeFrames(quint64 generation);
    void releaseConnection();
    bool isCurrent(quint64 generation) const { return generation == m_generation; }

    Status m_status;
    QUrl m_baseURL;
    ForcingAccessTokenProvider m_accessToken;
    QThread m_receivingThread;
    // Lives on the receiving thread; let go of there.
    PresenceConnection *m_connection = nullptr;
    // Every teardown and every attempt moves it on; work begun for an older
    // one ends without touching anything.
    quint64 m_generation = 0;
    Alarm m_reconnectWait;
    Alarm m_pingWait;
    Alarm m_attemptDeadline;
    ReconnectBackoff m_backoff;
    int m_authFailures = 0;
    bool m_isAuthenticated = false;
    bool m_refreshTokenNextAttempt = false;
    std::optional<QString> m_workspaceId;
    std::optional<QString> m_enteredRoomId;
};
