/*
 * Runs a real room against local servers that break the signalling exchange. The first test
 * answers the join with one fault per case from a bare WebSocket server and checks the error that
 * connectToRoom ends in. The second joins a MediaServerDouble properly, floods the connected room
 * with candidates and then publishes a microphone to show that media still flows. Server and room
 * share the test's thread, so either makes progress only while an await or runUntil turns the
 * event loop.
 */
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/livekit/SignalClient.h"

#include "foundation/Log.h"
#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"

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
    // The size is passed because protobuf output may contain zero bytes, and QByteArray copies the
    // data, which must outlive the local string.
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

// Each case gets its own server, media and room, so nothing left by one fault reaches the next.
// Whatever the fault, the room must end disconnected.
TEST(SignallingFaults, AServerThatMisbehavesWhileJoiningGivesAClearError)
{
    // A well-formed response that is not a join, so that case fails on the order of messages, not
    // on parsing.
    livekit::SignalResponse pong;
    pong.set_pong(1);
    livekit::SignalResponse refusal;
    refusal.mutable_leave()->set_reason(livekit::JOIN_FAILURE);
    using Kind = MediaRoomError::Kind;
    // Cases expecting only a timeout send nothing that ends the join: the text frame has to be
    // passed over just like silence. The large frame is 5 << 20 bytes, 5 MiB.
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
            // nextPendingConnection leaves ownership to the caller; as the server's child, the
            // socket is deleted with it at the end of the case.
            socket->setParent(&server);
            test.misbehave(socket);
        });
        ListedDeviceSource devices;
        LocalMedia media(devices);
        LiveKitMediaRoom room(&media);
        // The silent and text-frame cases pass only by running into a limit, so the limits are
        // kept short.
        room.setTimeouts({.connect = std::chrono::milliseconds(2000), .join = std::chrono::milliseconds(500)});
        const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort());
        const MediaRoomError error = awaitError<MediaRoomError>(room.connectToRoom(url, "secret-token"));
        EXPECT_FALSE(error.message().isEmpty()) << test.what;
        EXPECT_TRUE(test.kinds.contains(error.kind()))
            << test.what << ": " << int(error.kind()) << ", " << error.message().toStdString();
        // The token is a literal that can be searched for: an error's message may be shown or
        // logged and must not carry it.
        EXPECT_FALSE(error.message().contains("secret-token")) << test.what;
        EXPECT_EQ(room.connectionState(), MediaConnectionState::disconnected) << test.what;
    }
}

// A server that trickles candidates without end: past a bound far above the
// handful a server sends, they are ignored, said once, and the call goes on.
TEST(SignallingFaults, AFloodOfTrickledCandidatesIsCappedAndTheCallGoesOn)
{
    MediaServerDouble server;
    ASSERT_TRUE(server.start());
    ListedDeviceSource system;
    TestDeviceSource devices(system, TestDeviceSource::Offer::always);
    LocalMedia media(devices);
    media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
    LiveKitMediaRoom room(&media);
    room.setTimeouts(patientRoomTimeouts());
    const QString token = server.control("/token", {{"identity", "ana"}, {"room", "office"}}).value("token").toString();
    await(room.connectToRoom(server.url().toString(), token));
    ASSERT_EQ(room.connectionState(), MediaConnectionState::connected);

    // Capturing starts once the room is connected, so lines logged while joining are not counted.
    LogCapture log(Log::Category::call);
    const auto toldOfCap = [&log] { return log.lines().filter("candidates beyond").size(); };
    for (const char *target : {"SUBSCRIBER", "PUBLISHER"}) {
        const QJsonObject flood = server.control(
            "/candidates", {{"room", "office"}, {"identity", "ana"}, {"target", target}, {"count", 1000}});
        ASSERT_EQ(flood.value("sent").toInt(), 1000) << target;
    }
    // The cap is told once for each target, so 2000 candidates over two targets give two lines.
    ASSERT_TRUE(runUntil([&] { return toldOfCap() == 2; }, kRoomPatience)) << log.lines().join('\n').toStdString();

    // What is published after the flood still reaches the server.
    await(room.local().setMicrophoneEnabled(true));
    const auto microphonePackets = [&server] {
        const QJsonObject state = server.participantState("ana");
        const QJsonObject received = state.value("packets_received").toObject();
        // The object is empty until the server has counted a packet, and then begin() must not be
        // read. The microphone is the only track published, so the first entry is its count.
        return received.isEmpty() ? 0 : received.begin()->toInt();
    };
    EXPECT_TRUE(runUntil([&] { return microphonePackets() > 50; }, kRoomPatience));
    EXPECT_EQ(room.connectionState(), MediaConnectionState::connected);
    // Checked again after the sound has flowed, to catch a line repeated late.
    EXPECT_EQ(toldOfCap(), 2);
}
