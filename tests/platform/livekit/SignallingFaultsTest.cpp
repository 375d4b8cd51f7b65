#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/livekit/SignalClient.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "support/Await.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A server that answers a client's upgrade with whatever the case sends.
using Misbehaviour = std::function<void(QWebSocket *socket)>;

QByteArray serialized(const livekit::SignalResponse &response)
{
    const std::string bytes = response.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

struct FaultCase
{
    const char *what;
    Misbehaviour misbehave;
    // What the error may say it is: a large frame is refused while it
    // arrives, which a busy machine may not get to before the join's time
    // runs out.
    QList<MediaRoomError::Kind> kinds;
};

} // namespace

TEST(SignallingFaults, AServerThatMisbehavesWhileJoiningGivesAClearError)
{
    livekit::SignalResponse pong;
    pong.set_pong(1);
    livekit::SignalResponse refusal;
    refusal.mutable_leave()->set_reason(livekit::JOIN_FAILURE);
    using Kind = MediaRoomError::Kind;
    const FaultCase cases[] = {
        {"garbage",
         [](QWebSocket *socket) { socket->sendBinaryMessage(QByteArray("\xff\xff\xff\xff garbage", 13)); },
         {Kind::signalling}},
        {"a text frame",
         [](QWebSocket *socket) { socket->sendTextMessage(QStringLiteral("{\"join\":{}}")); },
         {Kind::timeout}},
        {"another message first",
         [pong](QWebSocket *socket) { socket->sendBinaryMessage(serialized(pong)); },
         {Kind::signalling}},
        {"a refusal",
         [refusal](QWebSocket *socket) { socket->sendBinaryMessage(serialized(refusal)); },
         {Kind::refused}},
        {"a frame far too large",
         [](QWebSocket *socket) { socket->sendBinaryMessage(QByteArray(5 << 20, '\x0a')); },
         {Kind::signalling, Kind::timeout}},
        {"a close",
         [](QWebSocket *socket) { socket->close(QWebSocketProtocol::CloseCodeGoingAway); },
         {Kind::signalling}},
        {"silence", [](QWebSocket *) {}, {Kind::timeout}},
    };
    for (const FaultCase &test : cases) {
        QWebSocketServer server(QStringLiteral("faulty"), QWebSocketServer::NonSecureMode);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QWebSocketServer::newConnection, [&server, &test] {
            QWebSocket *socket = server.nextPendingConnection();
            socket->setParent(&server);
            test.misbehave(socket);
        });
        ListedDeviceSource devices;
        LocalMedia media(devices);
        LiveKitMediaRoom room(&media);
        room.setTimeouts({.connect = std::chrono::milliseconds(2000), .join = std::chrono::milliseconds(500)});
        const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort());
        const MediaRoomError error = awaitError<MediaRoomError>(room.connectToRoom(url, "secret-token"));
        EXPECT_FALSE(error.message().isEmpty()) << test.what;
        EXPECT_TRUE(test.kinds.contains(error.kind()))
            << test.what << ": " << int(error.kind()) << ", " << error.message().toStdString();
        EXPECT_FALSE(error.message().contains("secret-token")) << test.what;
        EXPECT_EQ(room.connectionState(), MediaConnectionState::disconnected) << test.what;
    }
}
