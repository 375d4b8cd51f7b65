// Checks that LiveKit's JavaScript SDK and Plendix meet on the media server
// double as they would on a real server, in what the tests touch: a Plendix
// room ("plendix") and the SDK in headless Chromium ("carol", on the SDK's
// defaults: a simulcast camera) join the same call, receive each other's
// video and sound, hear each other as speakers (from the audio-level
// extension), exchange chat on the reliable channel and receive it as
// reliable, see the participant and room metadata the service sets, see the
// SDK's own new name confirmed at once, see each other's microphone muted,
// and see each other leave. Prints one line per check and exits non-zero when any fails. Runs on
// loopback; needs Chromium (Debian package chromium).
#include <gst/gst.h>

#include "CallParty.h"
#include "platform/mediaroom/MediaDataMessage.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace std::chrono_literals;

namespace {

// Chat from other people may hold any script.
const QString kPlendixChat = QStringLiteral("hello from Plendix 👋 テスト");
const QString kSdkChat = QStringLiteral("hello from the SDK مرحبا 🎉");
const QString kCarolMetadata = QStringLiteral("{\"status\":\"in a meeting ☕\"}");
const QString kPlendixMetadata = QStringLiteral("{\"status\":\"away\"}");
const QString kRoomMetadata = QStringLiteral("{\"locked\": true, \"recording\": false}");

int failures = 0;

void check(const char *what, bool passed)
{
    std::printf("%-66s %s\n", what, passed ? "ok" : "FAILED");
    std::fflush(stdout);
    failures += passed ? 0 : 1;
}

// The SDK's side, spoken to line by line.
class SdkPage
{
public:
    bool start(const MediaServerDouble &server)
    {
        const QString folder = QStringLiteral(PLENDIX_BROWSER_CALL_DIR);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setProcessEnvironment(server.helperEnvironment());
        m_process.start(QStringLiteral("node"),
                        {folder + QStringLiteral("/sdk-check.mjs"), QStringLiteral("--url"), server.url().toString(),
                         QStringLiteral("--control"), server.controlUrl().toString(), QStringLiteral("--identity"),
                         QStringLiteral("carol"), QStringLiteral("--tone"), folder + QStringLiteral("/tone.wav")});
        return line(120s) == "ready";
    }

    void send(const QString &command) { m_process.write(command.toUtf8() + '\n'); }

    QJsonObject report()
    {
        send(QStringLiteral("report"));
        return QJsonDocument::fromJson(line(30s)).object();
    }

    // How long the SDK waited for its new name and metadata to be confirmed.
    QJsonObject rename(const QString &name)
    {
        send(QStringLiteral("rename ") + name);
        return QJsonDocument::fromJson(line(30s)).object();
    }

    ~SdkPage()
    {
        send(QStringLiteral("quit"));
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QByteArray line(std::chrono::milliseconds patience)
    {
        runUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, patience);
        return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
    }

    QProcess m_process;
};

bool sawEvent(const QJsonObject &report, const std::function<bool(const QJsonObject &)> &matches)
{
    const QJsonArray events = report.value("events").toArray();
    return std::any_of(events.cbegin(), events.cend(),
                       [&](const QJsonValue &event) { return matches(event.toObject()); });
}

bool sdkSaw(const QJsonObject &report, const QString &type, const QString &key, const QString &value)
{
    return sawEvent(report, [&](const QJsonObject &event) {
        return event.value("type").toString() == type && event.value(key).toString() == value;
    });
}

int runCheck()
{
    MediaServerDouble server;
    if (!server.start()) {
        std::printf("the media server double did not start\n");
        return 1;
    }
    CallParty plendix(QString(), 554); // a pitch of its own beside the SDK's 440 Hz tone
    QList<MediaDataMessage> received;
    QStringList metadataChanged;
    QStringList speakersHeard;
    LiveKitMediaRoom &room = plendix.room();
    QObject::connect(&room, &MediaRoom::dataReceived,
                     [&](const MediaDataMessage &message) { received.append(message); });
    QObject::connect(&room, &MediaRoom::participantMetadataChanged,
                     [&](const QString &identity) { metadataChanged.append(identity); });
    QObject::connect(&room, &MediaRoom::activeSpeakersChanged,
                     [&](const QStringList &identities) { speakersHeard += identities; });
    bool joined = false;
    const QString token = server.control(QStringLiteral("/token"), {{"identity", "plendix"}, {"room", "office"}})
                              .value("token")
                              .toString();
    [](CallParty &party, QString url, QString token, bool &joined) -> QCoro::Task<> {
        try {
            co_await party.join(url, token, QSize(640, 360));
            joined = true;
        } catch (const MediaRoomError &error) {
            std::printf("Plendix could not join: %s\n", qPrintable(error.message()));
        }
    }(plendix, server.url().toString(), token, joined);
    if (!runUntil([&] { return joined; }, 60s)) {
        check("Plendix joins the double", false);
        return 1;
    }
    SdkPage sdk;
    const bool sdkPlays = sdk.start(server);
    check("the SDK joins beside Plendix and plays its video and sound", sdkPlays);
    if (!sdkPlays) {
        return 1;
    }
    check("Plendix receives the SDK's video", runUntil([&] { return plendix.framesReceived() > 30; }, 30s));
    const auto cameraOf = [&](const QString &identity) {
        for (const QJsonValue track : server.participantState(identity).value("tracks").toArray()) {
            if (track.toObject().value("source").toString() == "CAMERA") {
                return track.toObject().value("sid").toString();
            }
        }
        return QString();
    };
    const auto sdkLayers = [&] {
        return server.participantState("carol")
            .value("layer_bitrates")
            .toObject()
            .value(cameraOf(QStringLiteral("carol")))
            .toObject();
    };
    check("the SDK's camera comes in simulcast layers", runUntil([&] { return sdkLayers().size() >= 2; }, 30s));
    check("Plendix is sent one layer of the SDK's camera",
          !server.participantState("plendix")
               .value("layers")
               .toObject()
               .value(cameraOf(QStringLiteral("carol")))
               .toObject()
               .value("sending")
               .toString()
               .isEmpty());
    const QJsonObject renamed = sdk.rename(QStringLiteral("Carol 🎈"));
    check("the SDK's new name and metadata are confirmed at once",
          !renamed.isEmpty() && renamed.value("nameMs").toDouble() < 2000
              && renamed.value("metadataMs").toDouble() < 2000);

    server.control(QStringLiteral("/participant"),
                   {{"room", "office"}, {"identity", "carol"}, {"metadata", kCarolMetadata}});
    server.control(QStringLiteral("/participant"),
                   {{"room", "office"}, {"identity", "plendix"}, {"metadata", kPlendixMetadata}});
    server.control(QStringLiteral("/room"), {{"room", "office"}, {"metadata", kRoomMetadata}});
    [](LiveKitMediaRoom &room) -> QCoro::Task<> {
        try {
            co_await room.publishData(kPlendixChat.toUtf8(), QStringLiteral("chat"), true);
        } catch (const MediaRoomError &error) {
            std::printf("Plendix could not send chat: %s\n", qPrintable(error.message()));
        }
    }(room);
    sdk.send(QStringLiteral("chat ") + kSdkChat);
    runUntil([&] { return false; }, 6s); // speakers are judged over half a second, deltas follow

    const QJsonObject report = sdk.report();
    check("the SDK subscribes to Plendix's camera", sawEvent(report, [](const QJsonObject &event) {
              return event.value("type") == "subscribed" && event.value("identity") == "plendix"
                  && event.value("kind") == "video";
          }));
    check("the SDK subscribes to Plendix's microphone", sawEvent(report, [](const QJsonObject &event) {
              return event.value("type") == "subscribed" && event.value("identity") == "plendix"
                  && event.value("kind") == "audio";
          }));
    check("the SDK hears Plendix speaking", sawEvent(report, [](const QJsonObject &event) {
              return event.value("type") == "speakers" && event.value("identities").toArray().contains("plendix");
          }));
    check("Plendix hears the SDK speaking", speakersHeard.contains(QStringLiteral("carol")));
    check("the SDK gets Plendix's chat, topic and sender intact, as reliable",
          sawEvent(report, [](const QJsonObject &event) {
              return event.value("type") == "data" && event.value("identity") == "plendix"
                  && event.value("topic") == "chat" && event.value("text").toString() == kPlendixChat
                  && event.value("kind").toInt(-1) == 0;
          }));
    check("Plendix gets the SDK's chat, topic and sender intact",
          std::any_of(received.cbegin(), received.cend(), [](const MediaDataMessage &message) {
              return message.senderIdentity == QLatin1String("carol") && message.topic == QLatin1String("chat")
                  && message.payload == kSdkChat.toUtf8() && message.reliable;
          }));
    check("the SDK sees the metadata the service gave Plendix",
          sdkSaw(report, QStringLiteral("metadata"), QStringLiteral("metadata"), kPlendixMetadata));
    check("the SDK sees the metadata the service gave it",
          sdkSaw(report, QStringLiteral("metadata"), QStringLiteral("metadata"), kCarolMetadata));
    check("the SDK sees the room's metadata",
          sdkSaw(report, QStringLiteral("room metadata"), QStringLiteral("metadata"), kRoomMetadata));
    check("Plendix sees the SDK's metadata change", metadataChanged.contains(QStringLiteral("carol")));
    check("Plendix sees the room's metadata", room.metadata() == kRoomMetadata);

    QStringList mutedBy;
    QObject::connect(&room, &MediaRoom::trackMutedChanged, [&](const QString &identity, const QString &, bool muted) {
        if (muted) {
            mutedBy.append(identity);
        }
    });
    sdk.send(QStringLiteral("mute"));
    [](LiveKitMediaRoom &room) -> QCoro::Task<> {
        try {
            co_await room.setMicrophoneEnabled(false);
        } catch (const MediaRoomError &error) {
            std::printf("Plendix could not mute: %s\n", qPrintable(error.message()));
        }
    }(room);
    check("Plendix sees the SDK mute its microphone",
          runUntil([&] { return mutedBy.contains(QStringLiteral("carol")); }, 10s));
    check("the SDK sees Plendix mute its microphone",
          runUntil(
              [&] {
                  return sdkSaw(sdk.report(), QStringLiteral("muted"), QStringLiteral("identity"),
                                QStringLiteral("plendix"));
              },
              10s));

    bool disconnected = false;
    [](LiveKitMediaRoom &room, bool &disconnected) -> QCoro::Task<> {
        co_await room.disconnectFromRoom();
        disconnected = true;
    }(room, disconnected);
    runUntil([&] { return disconnected; }, 10s);
    runUntil([&] { return false; }, 2s);
    check("the SDK sees Plendix leave",
          sdkSaw(sdk.report(), QStringLiteral("left"), QStringLiteral("identity"), QStringLiteral("plendix")));
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    return runCheck();
}
