#pragma once

#include "livekit_rtc.pb.h"

#include "platform/livekit/LiveKitProtocol.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QCoroTask>
#include <QObject>
#include <QQueue>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <optional>

// LiveKit's signalling connection: one WebSocket carrying one binary protobuf
// SignalRequest per frame out and one SignalResponse per frame in. It keeps
// the connection alive with pings on the server's interval and reports it
// lost when the server stays silent past its timeout. What arrives after the
// join is read on later turns, a slice at a time, so that a flood of messages
// leaves the event loop turning. The access token goes in a header and is
// never written to the log.
class SignalClient : public QObject
{
    Q_OBJECT

public:
    struct Timeouts
    {
        std::chrono::milliseconds connect {5000};
        std::chrono::milliseconds join {5000};
    };

    explicit SignalClient(QObject *parent = nullptr);
    ~SignalClient() override;

    // Opens the socket and waits for the server's join; throws
    // MediaRoomError otherwise, with the server's cause where it gave one and
    // a failed join where not. The first message must be the join; a leave
    // is a refusal.
    QCoro::Task<livekit::JoinResponse> join(QUrl url, QString token, Timeouts timeouts);
    // Takes up a session whose socket was lost (url asks for the resume):
    // the server answers with reconnect, or with anything else when it is
    // older; a leave is a refusal. The server names no new keep-alive then,
    // so the join's goes on.
    QCoro::Task<> resume(QUrl url, QString token, Timeouts timeouts, LiveKitProtocol::KeepAlive keepAlive);
    bool isOpen() const { return m_joined; }
    // Whether the server has answered a ping on this socket: one that took a
    // resume but never answers is no connection to resume again.
    bool hasHeardPong() const { return m_heardPong; }
    const LiveKitProtocol::KeepAlive &keepAlive() const { return m_keepAlive; }
    // The latest token the server handed out, for joining again.
    const QString &token() const { return m_token; }
    bool hasMessagesWaiting() const { return !m_waiting.isEmpty(); }

    // Messages after the join are held until the caller is ready for them,
    // so none is lost while it sets up what they are about.
    void startDelivery();
    void send(const livekit::SignalRequest &request);
    // Tells the server we leave, then closes the socket.
    void leave();
    // Closes without a word; nothing is reported after this.
    void close();

signals:
    // Every message after the join, in order.
    void received(const livekit::SignalResponse &response);
    // The socket closed, or the server stopped answering. Once.
    void lost(const QString &why);
    void joinSettled();

private:
    QCoro::Task<> open(QUrl url, QString token, Timeouts timeouts);
    bool settleResume(const livekit::SignalResponse &first);
    void onBinaryMessage(const QByteArray &frame);
    void settleJoinWith(const QByteArray &frame);
    void queueToTake(const QByteArray &frame);
    void takeSliceLater();
    void takeSlice();
    void take(const QByteArray &frame);
    void onClosed();
    MediaRoomError joinFailureOfClosedSocket() const;
    void settleJoin(std::optional<MediaRoomError> failure);
    void announceSettled();
    void startKeepAlive(const LiveKitProtocol::KeepAlive &keepAlive);
    void sendPing();
    void reportLost(const QString &why);

    QWebSocket *m_socket = nullptr;
    QString m_token;
    bool m_joining = false;
    bool m_joined = false;
    bool m_closed = false;
    bool m_settlePending = false;
    bool m_delivering = false;
    bool m_heardPong = false;
    LiveKitProtocol::KeepAlive m_keepAlive {};
    std::optional<LiveKitProtocol::KeepAlive> m_resumedKeepAlive;
    QList<livekit::SignalResponse> m_held;
    // What arrived and is not read yet, oldest first.
    QQueue<QByteArray> m_waiting;
    qsizetype m_waitingBytes = 0;
    bool m_sliceQueued = false;
    bool m_closedBySocket = false;
    std::optional<livekit::JoinResponse> m_joinResponse;
    std::optional<MediaRoomError> m_failure;
    QTimer m_joinTimer;
    QTimer m_pingTimer;
    QTimer m_silenceTimer;
    qint64 m_roundTrip = 0;
};
