// Checks that LiveKit's own SDKs and Plendix meet on the media server double
// as they would on a real server, in what the tests touch. A Plendix room
// ("plendix"), the JavaScript SDK in headless Chromium ("carol") and the
// Rust SDK through its Node bindings ("dave") join one call, the SDKs on
// their defaults (simulcast cameras, the peer connections they choose).
// Plendix receives each SDK's video as one of its simulcast layers and
// hears each one's tone in what it plays; each SDK plays the others' video
// and sound; they hear each other as speakers (from the audio-level
// extension); chat sent on the reliable channel reaches every other person
// intact and marked reliable; the SDKs see the participant and room
// metadata the service sets and get their own new names confirmed;
// mutes and leaving are seen. The JavaScript SDK receives Plendix's camera
// in the layer its view's size needs: a small layer for a small view, the
// full one for a large view, as its statistics' frame width shows. Prints one line per check and exits non-zero
// when any fails. Every wait is for an event, as long as the machine takes,
// up to a bound far above what a quiet machine needs, and says what it
// waited for and how long, so that a slow start is told from a fault. Runs
// on loopback; needs Chromium (Debian package chromium).
#include <gst/gst.h>

#include "CallParty.h"
#include "platform/mediaroom/MediaDataMessage.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Chat from other people may hold any script.
const QString kPlendixChat = QStringLiteral("hello from Plendix 👋 テスト");
const QString kPlendixMetadata = QStringLiteral("{\"status\":\"away\"}");
const QString kRoomMetadata = QStringLiteral("{\"locked\": true, \"recording\": false}");
const QString kPlendix = QStringLiteral("plendix");
// Each person's microphone sends a tone of its own, so that what Plendix
// plays shows whom it hears.
constexpr int kPlendixTone = 554;
constexpr int kSampleRate = 48000;
// Sound is judged a tenth of a second at a time.
constexpr qsizetype kBlockSamples = kSampleRate / 10;
constexpr double kQuietestTone = 0.01;

// On a quiet machine everything here takes seconds; a machine busy with
// other work has taken well over a minute to start a browser or to join.
constexpr std::chrono::minutes kPatience {10};
// An SDK's answer to a command, which comes in milliseconds when quiet.
constexpr std::chrono::minutes kAnswerPatience {2};
// A confirmation the SDK waits for (a new name, new metadata); an SDK that
// gets none gives up by itself, so this only marks one far too late.
constexpr double kLatestConfirmationMs = 30'000;

int failures = 0;

void check(const QString &what, bool passed)
{
    std::printf("%-72s %s\n", qPrintable(what), passed ? "ok" : "FAILED");
    std::fflush(stdout);
    failures += passed ? 0 : 1;
}

void sayWaited(const QString &what, bool done, const QElapsedTimer &waited)
{
    std::printf("  %s %s after %.1f s\n", done ? "waited for" : "gave up waiting for", qPrintable(what),
                double(waited.elapsed()) / 1000.0);
    std::fflush(stdout);
}

// What a check found; the checks that are waited for are also only looked at.
using Verdict = std::function<void(const QString &what, bool passed)>;

// Waits for what it names, for as long as it takes up to the bound, and
// says how long that was.
bool waitFor(const QString &what, const std::function<bool()> &happened, std::chrono::milliseconds bound = kPatience)
{
    QElapsedTimer waited;
    waited.start();
    const bool done = runUntil(happened, bound);
    sayWaited(what, done, waited);
    return done;
}

// A condition that asks the SDKs' programs looks at most once a second.
std::function<bool()> lookingEverySecond(std::function<bool()> condition)
{
    auto lastLook = std::make_shared<QElapsedTimer>();
    return [lastLook, condition = std::move(condition)] {
        if (lastLook->isValid() && lastLook->elapsed() < 1000) {
            return false;
        }
        lastLook->start();
        return condition();
    };
}

// One of LiveKit's SDKs in a program of its own, spoken to line by line.
class SdkParty
{
public:
    struct Kind
    {
        const char *name;
        const char *identity;
        QString chat;
        QString metadata;
        int tone;
        bool canMute;
    };

    explicit SdkParty(Kind kind)
        : kind(std::move(kind))
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    void start(const MediaServerDouble &server, const QString &script, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(server.helperEnvironment());
        m_process.start(QStringLiteral("node"),
                        QStringList {script, QStringLiteral("--url"), server.url().toString(),
                                     QStringLiteral("--control"), server.controlUrl().toString(),
                                     QStringLiteral("--identity"), QString::fromLatin1(kind.identity),
                                     QStringLiteral("--patience-ms"),
                                     QString::number(std::chrono::milliseconds(kPatience).count())}
                            + arguments);
    }

    bool ready()
    {
        QElapsedTimer waited;
        waited.start();
        const bool isReady = line(kPatience) == "ready";
        sayWaited(QString::fromLatin1(kind.name) + QStringLiteral(" to join and publish"), isReady, waited);
        return isReady;
    }

    void send(const QString &command) { m_process.write(command.toUtf8() + '\n'); }

    QJsonObject report()
    {
        send(QStringLiteral("report"));
        return QJsonDocument::fromJson(line(kAnswerPatience)).object();
    }

    // How long the SDK waited for its new name and metadata to be confirmed.
    QJsonObject rename(const QString &name)
    {
        send(QStringLiteral("rename ") + name);
        return QJsonDocument::fromJson(line(kAnswerPatience)).object();
    }

    QString identity() const { return QString::fromLatin1(kind.identity); }

    ~SdkParty()
    {
        send(QStringLiteral("quit"));
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    const Kind kind;

private:
    // An answer is "ready" or one JSON object. The Rust SDK's logger writes
    // its own JSON lines (with a "level") to standard output as well: they,
    // and anything else, go to the log.
    QByteArray line(std::chrono::milliseconds patience)
    {
        while (
            runUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, patience)
            && m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (line == "ready" || (document.isObject() && !document.object().contains(QLatin1String("level")))) {
                return line;
            }
            std::fprintf(stderr, "%s: %s\n", kind.identity, line.constData());
        }
        return {};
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

bool plays(const QJsonObject &report, const QString &identity)
{
    const QJsonObject played = report.value("played").toObject().value(identity).toObject();
    return played.value("frames").toDouble() > 0 && played.value("sound").toDouble() > 0;
}

// The tenths of a second of what Plendix played (16-bit mono) that carry a
// tone louder than -40 dB of full scale: a Goertzel filter on each, through
// a Hann window, which keeps the other people's tones out of it. The
// JavaScript SDK's noise suppression, on by default, takes a steady tone
// for noise and lowers it by some 20 dB within seconds, so the tone is not
// asked to be most of the sound.
int blocksCarrying(const QByteArray &played, int hertz)
{
    const auto *samples = reinterpret_cast<const qint16 *>(played.constData());
    const qsizetype count = played.size() / 2;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hertz / kSampleRate);
    int carrying = 0;
    for (qsizetype start = 0; start + kBlockSamples <= count; start += kBlockSamples) {
        double previous = 0;
        double beforePrevious = 0;
        for (qsizetype i = 0; i < kBlockSamples; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / (kBlockSamples - 1));
            const double next = window * samples[start + i] / 32768.0 + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = next;
        }
        const double power
            = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
        // A tone of amplitude A gives a power of (A times a quarter of the
        // block) squared through the window.
        carrying += 4 * std::sqrt(power) / kBlockSamples > kQuietestTone ? 1 : 0;
    }
    return carrying;
}

// What Plendix shows and plays of each person, by identity.
class PlendixWatch
{
public:
    explicit PlendixWatch(LiveKitMediaRoom &room)
    {
        QObject::connect(
            &room, &MediaRoom::trackSubscribed, [this, &room](const QString &identity, const QString &sid) {
                if (const QPointer<MediaVideoTrack> track = room.videoTrack(sid)) {
                    QObject::connect(track, &MediaVideoTrack::frameRendered, [this, identity] { ++frames[identity]; });
                }
            });
        QObject::connect(&room, &MediaRoom::dataReceived,
                         [this](const MediaDataMessage &message) { received.append(message); });
        QObject::connect(&room, &MediaRoom::participantMetadataChanged,
                         [this](const QString &identity) { metadataChanged.append(identity); });
        QObject::connect(&room, &MediaRoom::activeSpeakersChanged,
                         [this](const QStringList &identities) { speakersHeard += identities; });
        QObject::connect(&room, &MediaRoom::trackMutedChanged,
                         [this](const QString &identity, const QString &, bool muted) {
                             if (muted) {
                                 mutedBy.append(identity);
                             }
                         });
    }

    QHash<QString, int> frames;
    QList<MediaDataMessage> received;
    QStringList metadataChanged;
    QStringList speakersHeard;
    QStringList mutedBy;
};

template<typename Call> void spawn(const char *what, Call call)
{
    [](const char *what, Call call) -> QCoro::Task<> {
        try {
            co_await call();
        } catch (const MediaRoomError &error) {
            std::printf("Plendix could not %s: %s\n", what, qPrintable(error.message()));
        }
    }(what, std::move(call));
}

QString cameraOf(MediaServerDouble &server, const QString &identity)
{
    for (const QJsonValue track : server.participantState(identity).value("tracks").toArray()) {
        if (track.toObject().value("source").toString() == "CAMERA") {
            return track.toObject().value("sid").toString();
        }
    }
    return {};
}

// The width of the frames of Plendix's camera an SDK decodes now.
int widthOfPlendix(SdkParty &sdk)
{
    return sdk.report().value("played").toObject().value(kPlendix).toObject().value("width").toInt();
}

// An SDK that draws Plendix's camera small is sent its low layer, and drawn
// large its full one (640×360).
void checkLayersOfPlendix(MediaServerDouble &server, SdkParty &sdk)
{
    const QString name = QString::fromLatin1(sdk.kind.name);
    const QString camera = cameraOf(server, kPlendix);
    check(name + QStringLiteral(": Plendix's camera comes in three layers"),
          server.participantState(kPlendix).value("layer_bitrates").toObject().value(camera).toObject().size() == 3);
    struct Step
    {
        const char *view;
        int width;
        int height;
        std::function<bool(int)> isWanted;
    };
    const Step steps[] = {
        {"small", 160, 90, [](int width) { return width > 0 && width <= 320; }},
        {"large", 640, 360, [](int width) { return width == 640; }},
        {"small again", 160, 90, [](int width) { return width > 0 && width <= 320; }},
    };
    for (const Step &step : steps) {
        sdk.send(QStringLiteral("show %1 %2 %3").arg(kPlendix).arg(step.width).arg(step.height));
        int width = 0;
        waitFor(name + QStringLiteral(" to be sent the layer of a %1 view").arg(QString::fromLatin1(step.view)),
                lookingEverySecond([&] {
                    width = widthOfPlendix(sdk);
                    return step.isWanted(width);
                }),
                60s);
        check(name
                  + QStringLiteral(": Plendix's camera drawn %1 at %2×%3 is decoded %4 pixels wide")
                        .arg(QString::fromLatin1(step.view))
                        .arg(step.width)
                        .arg(step.height)
                        .arg(width),
              step.isWanted(width));
    }
}

void checkMedia(MediaServerDouble &server, PlendixWatch &plendix, const QByteArray &played,
                const std::vector<std::unique_ptr<SdkParty>> &sdks)
{
    for (const auto &sdk : sdks) {
        const QString name = QString::fromLatin1(sdk->kind.name);
        const QString camera = cameraOf(server, sdk->identity());
        check(
            name + QStringLiteral(": its camera comes in simulcast layers"),
            server.participantState(sdk->identity()).value("layer_bitrates").toObject().value(camera).toObject().size()
                >= 2);
        check(name + QStringLiteral(": Plendix is sent one layer of its camera"),
              !server.participantState(kPlendix)
                   .value("layers")
                   .toObject()
                   .value(camera)
                   .toObject()
                   .value("sending")
                   .toString()
                   .isEmpty());
        check(name + QStringLiteral(": Plendix shows its video"), plendix.frames.value(sdk->identity()) > 30);
        check(name + QStringLiteral(": Plendix plays its sound"), blocksCarrying(played, sdk->kind.tone) >= 50);
        const QJsonObject report = sdk->report();
        check(name + QStringLiteral(": it plays Plendix's video and sound"), plays(report, kPlendix));
        for (const auto &other : sdks) {
            if (other != sdk) {
                check(name + QStringLiteral(": it plays the video and sound of ") + other->kind.name,
                      plays(report, other->identity()));
            }
        }
    }
}

void checkRenames(PlendixWatch &plendix, const std::vector<std::unique_ptr<SdkParty>> &sdks)
{
    for (const auto &sdk : sdks) {
        const QString name = QString::fromLatin1(sdk->kind.name);
        const QJsonObject renamed = sdk->rename(name + QStringLiteral(" 🎈"));
        std::printf("  %s: the name took %.0f ms to be confirmed, the metadata %.0f ms\n", qPrintable(name),
                    renamed.value("nameMs").toDouble(), renamed.value("metadataMs").toDouble());
        check(name + QStringLiteral(": its new name and metadata are confirmed"),
              !renamed.isEmpty() && renamed.value("nameMs").toDouble() < kLatestConfirmationMs
                  && renamed.value("metadataMs").toDouble() < kLatestConfirmationMs);
    }
    waitFor(QStringLiteral("Plendix to see every new metadata"), [&] {
        return std::all_of(sdks.cbegin(), sdks.cend(),
                           [&](const auto &sdk) { return plendix.metadataChanged.contains(sdk->identity()); });
    });
    for (const auto &sdk : sdks) {
        check(QString::fromLatin1(sdk->kind.name) + QStringLiteral(": Plendix sees its metadata change"),
              plendix.metadataChanged.contains(sdk->identity()));
    }
}

// Every chat reaches every other person with its topic and sender, and as
// sent on the reliable channel.
void checkChat(PlendixWatch &plendix, const QHash<QString, QJsonObject> &reports,
               const std::vector<std::unique_ptr<SdkParty>> &sdks, const Verdict &verdict = check)
{
    for (const auto &sdk : sdks) {
        const SdkParty::Kind &kind = sdk->kind;
        verdict(QString::fromLatin1(kind.name) + QStringLiteral(": Plendix gets its chat intact, as reliable"),
                std::any_of(plendix.received.cbegin(), plendix.received.cend(), [&](const MediaDataMessage &message) {
                    return message.senderIdentity == sdk->identity() && message.topic == QLatin1String("chat")
                        && message.payload == kind.chat.toUtf8() && message.reliable;
                }));
        for (const auto &receiver : sdks) {
            if (receiver == sdk) {
                continue;
            }
            const QString sender = sdk->identity();
            verdict(QString::fromLatin1(receiver->kind.name) + QStringLiteral(" gets the chat of ")
                        + QString::fromLatin1(kind.name) + QStringLiteral(" intact, as reliable"),
                    sawEvent(reports.value(receiver->identity()), [&](const QJsonObject &event) {
                        return event.value("type") == "data" && event.value("identity") == sender
                            && event.value("topic") == "chat" && event.value("text").toString() == kind.chat
                            && event.value("reliable").toBool();
                    }));
        }
    }
    for (const auto &receiver : sdks) {
        verdict(QString::fromLatin1(receiver->kind.name) + QStringLiteral(" gets Plendix's chat intact, as reliable"),
                sawEvent(reports.value(receiver->identity()), [](const QJsonObject &event) {
                    return event.value("type") == "data" && event.value("identity") == "plendix"
                        && event.value("topic") == "chat" && event.value("text").toString() == kPlendixChat
                        && event.value("reliable").toBool();
                }));
    }
}

void checkSpeakersAndMetadata(PlendixWatch &plendix, const QHash<QString, QJsonObject> &reports,
                              const std::vector<std::unique_ptr<SdkParty>> &sdks, const Verdict &verdict = check)
{
    for (const auto &sdk : sdks) {
        const QString name = QString::fromLatin1(sdk->kind.name);
        const QJsonObject &report = reports.value(sdk->identity());
        verdict(name + QStringLiteral(": it hears Plendix speaking"), sawEvent(report, [](const QJsonObject &event) {
                    return event.value("type") == "speakers" && event.value("identities").toArray().contains("plendix");
                }));
        verdict(name + QStringLiteral(": Plendix hears it speaking"), plendix.speakersHeard.contains(sdk->identity()));
        verdict(name + QStringLiteral(": it sees the metadata the service gave Plendix"),
                sdkSaw(report, QStringLiteral("metadata"), QStringLiteral("metadata"), kPlendixMetadata));
        verdict(name + QStringLiteral(": it sees the metadata the service gave it"),
                sdkSaw(report, QStringLiteral("metadata"), QStringLiteral("metadata"), sdk->kind.metadata));
        verdict(name + QStringLiteral(": it sees the room's metadata"),
                sdkSaw(report, QStringLiteral("room metadata"), QStringLiteral("metadata"), kRoomMetadata));
    }
}

void checkMutes(LiveKitMediaRoom &room, PlendixWatch &plendix, const std::vector<std::unique_ptr<SdkParty>> &sdks)
{
    for (const auto &sdk : sdks) {
        if (sdk->kind.canMute) {
            sdk->send(QStringLiteral("mute"));
        }
    }
    spawn("mute", [&room]() -> QCoro::Task<> { co_await room.local().setMicrophoneEnabled(false); });
    for (const auto &sdk : sdks) {
        const QString name = QString::fromLatin1(sdk->kind.name);
        if (sdk->kind.canMute) {
            check(name + QStringLiteral(": Plendix sees it mute its microphone"),
                  waitFor(QStringLiteral("Plendix to see ") + name + QStringLiteral(" mute"),
                          [&] { return plendix.mutedBy.contains(sdk->identity()); }));
        }
        check(name + QStringLiteral(": it sees Plendix mute its microphone"),
              waitFor(name + QStringLiteral(" to see Plendix mute"), lookingEverySecond([&] {
                          return sdkSaw(sdk->report(), QStringLiteral("muted"), QStringLiteral("identity"), kPlendix);
                      })));
    }
}

int runCheck()
{
    MediaServerDouble server;
    if (!server.start()) {
        std::printf("the media server double did not start\n");
        return 1;
    }
    QTemporaryDir recordings;
    const QString playedPath = recordings.filePath(QStringLiteral("plendix.raw"));
    CallParty plendix(QStringLiteral("filesink location=%1 sync=true").arg(playedPath), kPlendixTone);
    LiveKitMediaRoom &room = plendix.room();
    PlendixWatch watch(room);
    bool joined = false;
    const QString token = server.control(QStringLiteral("/token"), {{"identity", kPlendix}, {"room", "office"}})
                              .value("token")
                              .toString();
    spawn("join", [&]() -> QCoro::Task<> {
        co_await plendix.join(server.url().toString(), token, QSize(640, 360));
        joined = true;
    });
    if (!waitFor(QStringLiteral("Plendix to join"), [&] { return joined; })) {
        check(QStringLiteral("Plendix joins the double"), false);
        return 1;
    }

    const QString browserFolder = QStringLiteral(PLENDIX_BROWSER_CALL_DIR);
    std::vector<std::unique_ptr<SdkParty>> sdks;
    sdks.push_back(std::make_unique<SdkParty>(
        SdkParty::Kind {"the JavaScript SDK", "carol", QStringLiteral("hello from the browser مرحبا 🎉"),
                        QStringLiteral("{\"status\":\"in a meeting ☕\"}"), 440, true}));
    sdks.back()->start(server, browserFolder + QStringLiteral("/sdk-check.mjs"),
                       {QStringLiteral("--tone"), browserFolder + QStringLiteral("/tone.wav")});
    sdks.push_back(std::make_unique<SdkParty>(
        SdkParty::Kind {"the Rust SDK", "dave", QStringLiteral("hello from Rust שלום 🦀\u200f"),
                        QStringLiteral("{\"status\":\"休憩中 🍵\"}"), 660, false}));
    sdks.back()->start(server, QStringLiteral(PLENDIX_RUST_SDK_DIR "/rust-party.mjs"),
                       {QStringLiteral("--tone"), QString::number(660)});
    for (const auto &sdk : sdks) {
        const bool ready = sdk->ready();
        check(QString::fromLatin1(sdk->kind.name) + QStringLiteral(" joins on its defaults and publishes"), ready);
        if (!ready) {
            return 1;
        }
    }
    // Long enough for every subscription to start and settle on its layer.
    const auto played = [&playedPath] {
        QFile playedFile(playedPath);
        playedFile.open(QIODevice::ReadOnly);
        return playedFile.readAll();
    };
    waitFor(QStringLiteral("Plendix to show 100 frames and play 5 s of sound of each SDK"), lookingEverySecond([&] {
                const QByteArray sound = played();
                return std::all_of(sdks.cbegin(), sdks.cend(), [&](const auto &sdk) {
                    return watch.frames.value(sdk->identity()) > 100 && blocksCarrying(sound, sdk->kind.tone) >= 50;
                });
            }));
    checkMedia(server, watch, played(), sdks);
    checkLayersOfPlendix(server, *sdks.front());
    checkRenames(watch, sdks);

    for (const auto &sdk : sdks) {
        server.control(QStringLiteral("/participant"),
                       {{"room", "office"}, {"identity", sdk->identity()}, {"metadata", sdk->kind.metadata}});
    }
    server.control(QStringLiteral("/participant"),
                   {{"room", "office"}, {"identity", kPlendix}, {"metadata", kPlendixMetadata}});
    server.control(QStringLiteral("/room"), {{"room", "office"}, {"metadata", kRoomMetadata}});
    spawn("send chat", [&room]() -> QCoro::Task<> {
        co_await room.local().publishData(kPlendixChat.toUtf8(), QStringLiteral("chat"), true);
    });
    for (const auto &sdk : sdks) {
        sdk->send(QStringLiteral("chat ") + sdk->kind.chat);
    }
    // Speakers are judged over half a second, and deltas follow.
    QHash<QString, QJsonObject> reports;
    waitFor(QStringLiteral("every chat, speaker and metadata to reach everyone"), lookingEverySecond([&] {
                for (const auto &sdk : sdks) {
                    reports.insert(sdk->identity(), sdk->report());
                }
                bool arrived = room.metadata() == kRoomMetadata;
                const Verdict tally = [&arrived](const QString &, bool passed) { arrived = arrived && passed; };
                checkSpeakersAndMetadata(watch, reports, sdks, tally);
                checkChat(watch, reports, sdks, tally);
                return arrived;
            }));
    checkSpeakersAndMetadata(watch, reports, sdks);
    checkChat(watch, reports, sdks);
    check(QStringLiteral("Plendix sees the room's metadata"), room.metadata() == kRoomMetadata);
    checkMutes(room, watch, sdks);

    bool disconnected = false;
    [](LiveKitMediaRoom &room, bool &disconnected) -> QCoro::Task<> {
        co_await room.disconnectFromRoom();
        disconnected = true;
    }(room, disconnected);
    waitFor(QStringLiteral("Plendix to leave"), [&] { return disconnected; });
    waitFor(QStringLiteral("every SDK to see Plendix leave"), lookingEverySecond([&] {
                return std::all_of(sdks.cbegin(), sdks.cend(), [](const auto &sdk) {
                    return sdkSaw(sdk->report(), QStringLiteral("left"), QStringLiteral("identity"), kPlendix);
                });
            }));
    for (const auto &sdk : sdks) {
        check(QString::fromLatin1(sdk->kind.name) + QStringLiteral(": it sees Plendix leave"),
              sdkSaw(sdk->report(), QStringLiteral("left"), QStringLiteral("identity"), kPlendix));
    }
    for (const auto &sdk : sdks) {
        sdk->send(QStringLiteral("quit")); // all at once: a browser takes its time to close
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    return runCheck();
}
