// Smart room audio between two computers with real sound: each runs the
// application's call engine, listener, devices and LiveKit room in a process
// of its own, on a sound server of its own, in one call on the media server
// double through the fake service. In one room each loudspeaker plays into
// the other's microphone; in two rooms nothing carries sound between them.
// The computers write down every change of their decisions; the test lays
// the two timelines side by side, prints them and checks them.
#include "fakeservice/FakeService.h"
#include "roomaudio/MicClaimBook.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PrivateSoundServer.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace std::chrono_literals;

// Long enough for a loaded two-core machine to join both calls, play the
// identity tones and judge the fingerprints; a healthy run takes seconds.
constexpr auto kPatience = 90s;
// How long the settled room is watched for a second open microphone.
constexpr auto kWatch = 10s;
// How long someone speaks once the floor is theirs.
constexpr auto kSpeech = 4s;
constexpr int kStaySeconds = 600;
// How often a computer looks at its own decisions to write them down (the
// room_audio_computer program's pace).
constexpr auto kLookInterval = 50ms;

// One line a computer wrote: when, and what it had decided.
struct Decision
{
    qint64 at = 0;
    QString who;
    QMap<QString, QString> fields;
    QString state;

    bool micOn() const { return fields.value(QStringLiteral("mic")) == QLatin1String("on"); }
    bool renders() const { return fields.value(QStringLiteral("render")) == QLatin1String("on"); }
    bool connected() const { return state == QLatin1String("connected"); }
    QStringList listOf(const QString &key) const { return fields.value(key).split(u',', Qt::SkipEmptyParts); }
};

// A stretch of the call in which both computers were in it and neither
// microphone was open, in milliseconds since the epoch.
struct Silence
{
    qint64 from = 0;
    qint64 until = 0;
};

// The silences that ended, in the order they came.
QList<Silence> silencesIn(const QList<Decision> &timeline)
{
    QList<Silence> silences;
    std::map<QString, bool> micOn;
    std::optional<qint64> silentSince;
    for (const Decision &decision : timeline) {
        micOn[decision.who] = decision.connected() && decision.micOn();
        const bool anyOpen = std::any_of(micOn.cbegin(), micOn.cend(), [](const auto &entry) { return entry.second; });
        if (!anyOpen && !silentSince && micOn.size() == 2) {
            silentSince = decision.at;
        } else if (anyOpen && silentSince) {
            silences.append({*silentSince, decision.at});
            silentSince.reset();
        }
    }
    return silences;
}

// How far the two computers got towards sharing one room.
struct Settling
{
    bool agreed = false;
    bool settled = false;
};

// One computer's process and what it has written so far.
class Computer
{
public:
    Computer(QString name, QString identity)
        : m_name(std::move(name))
        , m_identity(std::move(identity))
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { take(); });
    }
    ~Computer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    void start(const PrivateSoundServer &sound, const QUrl &api, const QString &token, const QString &roomId)
    {
        QProcessEnvironment environment = sound.clientEnvironment(QProcessEnvironment::systemEnvironment());
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            environment.insert(QString::fromLatin1(folder), m_home.filePath(QString::fromLatin1(folder)));
        }
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("PLENDIX_TEST_DEVICES"));
        // Slow unwinding on every allocation would starve the sound; the
        // computers are stopped, not left to exit, so no leak check runs.
        environment.remove(QStringLiteral("LSAN_OPTIONS"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PLENDIX_ROOM_AUDIO_COMPUTER),
                        {api.toString(), token, roomId, QString::number(kStaySeconds)});
    }

    const QString &name() const { return m_name; }
    const QString &identity() const { return m_identity; }
    const QList<Decision> &decisions() const { return m_decisions; }
    std::optional<Decision> last() const
    {
        return m_decisions.isEmpty() ? std::nullopt : std::optional(m_decisions.last());
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    void take()
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
            if (words.size() < 2) {
                continue;
            }
            Decision decision {words.at(0).toLongLong(), m_name, {}, words.at(1)};
            for (const QString &word : words.mid(2)) {
                const qsizetype equals = word.indexOf(u'=');
                if (equals > 0) {
                    decision.fields.insert(word.left(equals), word.mid(equals + 1));
                }
            }
            m_decisions.append(decision);
        }
    }

    QString m_name;
    QString m_identity;
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_pending;
    QList<Decision> m_decisions;
};

bool hasConfirmed(const Computer &computer, const Computer &other)
{
    const std::optional<Decision> last = computer.last();
    return last && last->connected() && last->listOf(QStringLiteral("coLocated")).contains(other.identity());
}

bool heard(const Computer &computer, const Computer &other)
{
    const std::optional<Decision> last = computer.last();
    return last && last->listOf(QStringLiteral("heard")).contains(other.identity());
}

class RoomAudioComputers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PrivateSoundServer::isInstalled()) << "the PulseAudio server is missing: scripts/install-deps";
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(mediaServer.start());
        FakeWorkspaceState &state = service.workspaceState();
        state.setMediaServer(FakeMediaServer {mediaServer.url(), mediaServer.apiKey(), mediaServer.apiSecret()});
        adaId = state.addUser(QStringLiteral("ada@example.com"), QStringLiteral("Ada")).id;
        boId = state.addUser(QStringLiteral("bo@example.com"), QStringLiteral("Bo")).id;
        state.acceptToken(QStringLiteral("tok-ada"), adaId);
        state.acceptToken(QStringLiteral("tok-bo"), boId);
        const QString workspaceId = state.addWorkspace(QStringLiteral("Acme"), QStringLiteral("acme"), adaId).id;
        state.addMember(workspaceId, boId, FakeRole::member);
        roomId = state.addRoom(workspaceId, QStringLiteral("Lab"), QStringLiteral("lab"), adaId).id;
        ASSERT_TRUE(adasSound.start()) << adasSound.log().toStdString();
        ASSERT_TRUE(bosSound.start()) << bosSound.log().toStdString();
        ada.emplace(QStringLiteral("Ada"), adaId);
        bo.emplace(QStringLiteral("Bo"), boId);
    }

    void joinBoth()
    {
        ada->start(adasSound, service.baseURL(), QStringLiteral("tok-ada"), roomId);
        ASSERT_TRUE(runUntil([&] { return ada->last() && ada->last()->connected(); }, kPatience))
            << "Ada's computer did not join";
        bo->start(bosSound, service.baseURL(), QStringLiteral("tok-bo"), roomId);
        ASSERT_TRUE(runUntil([&] { return bo->last() && bo->last()->connected(); }, kPatience))
            << "Bo's computer did not join";
    }

    // Both computers' lines in the order they were written.
    QList<Decision> timeline() const
    {
        QList<Decision> all = ada->decisions() + bo->decisions();
        std::stable_sort(all.begin(), all.end(), [](const Decision &a, const Decision &b) { return a.at < b.at; });
        return all;
    }

    // Both computers' lines with the silences between them, printed for the
    // record.
    void printTimeline() const
    {
        const QList<Decision> all = timeline();
        if (all.isEmpty()) {
            return;
        }
        const QList<Silence> silences = silencesIn(all);
        auto silence = silences.cbegin();
        const qint64 start = all.first().at;
        QString text = QStringLiteral("timeline (ms from the first line):\n");
        for (const Decision &decision : all) {
            text += QStringLiteral("%1 %2 %3 mic=%4 render=%5 mode=%6 carrier=%7 heard=%8 coLocated=%9 hearing=%10\n")
                        .arg(decision.at - start, 6)
                        .arg(decision.who, -3)
                        .arg(decision.state, -10)
                        .arg(decision.fields.value(QStringLiteral("mic")),
                             decision.fields.value(QStringLiteral("render")),
                             decision.fields.value(QStringLiteral("mode")),
                             decision.fields.value(QStringLiteral("carrier")),
                             decision.fields.value(QStringLiteral("heard")),
                             decision.fields.value(QStringLiteral("coLocated")),
                             decision.fields.value(QStringLiteral("hearing")));
            if (silence != silences.cend() && silence->until == decision.at) {
                text += QStringLiteral("       no microphone open for %1 ms\n").arg(silence->until - silence->from);
                ++silence;
            }
        }
        std::fprintf(stdout, "%s", qPrintable(text));
        std::fflush(stdout);
    }

    // Routes each loudspeaker into the other's microphone, joins both and
    // waits until they agree by sound that they share the room and then keep
    // one microphone open and one loudspeaker playing.
    Settling settleInOneRoom()
    {
        Settling settling;
        if (!adasSound.playInto(bosSound) || !bosSound.playInto(adasSound)) {
            ADD_FAILURE() << "the loudspeakers could not be put in one room";
            return settling;
        }
        joinBoth();
        settling.agreed = runUntil(
            [&] {
                return hasConfirmed(*ada, *bo) && hasConfirmed(*bo, *ada) && (heard(*ada, *bo) || heard(*bo, *ada));
            },
            kPatience);
        settling.settled = settling.agreed && runUntil([&] { return settledOnOneMicrophone(); }, kPatience);
        return settling;
    }

    bool settledOnOneMicrophone() const
    {
        return ada->last()->micOn() != bo->last()->micOn() && ada->last()->renders() != bo->last()->renders();
    }

    FakeService service;
    MediaServerDouble mediaServer;
    PrivateSoundServer adasSound;
    PrivateSoundServer bosSound;
    QString adaId;
    QString boId;
    QString roomId;
    std::optional<Computer> ada;
    std::optional<Computer> bo;
};

// Each loudspeaker plays into the other's microphone: one of them hears the
// other's identity tone or matches its fingerprint, they agree that they
// share the room, and from then on exactly one microphone is open and one
// computer plays the call.
TEST_F(RoomAudioComputers, InOneRoomTheyConfirmEachOtherBySoundAndShareOneMicrophone)
{
    const Settling settling = settleInOneRoom();
    const qsizetype linesBefore = ada->decisions().size() + bo->decisions().size();
    const bool stayed = settling.settled && !runUntil([&] { return !settledOnOneMicrophone(); }, kWatch);
    printTimeline();

    ASSERT_TRUE(settling.agreed) << "they never confirmed each other by sound";
    ASSERT_TRUE(settling.settled) << "never one microphone and one loudspeaker";
    EXPECT_TRUE(stayed) << "the room lost its one microphone after " << linesBefore << " lines";
    // A neighbour's sound is never played: while a computer's speakers play,
    // it receives nobody it takes for a neighbour; the moment it first takes
    // someone for one, their track may still be on its way out (its speakers
    // are off by then), but it is gone for good after.
    for (const Computer *computer : {&*ada, &*bo}) {
        for (const Decision &decision : computer->decisions()) {
            for (const QString &neighbour : decision.listOf(QStringLiteral("coLocated"))) {
                EXPECT_FALSE(decision.renders() && decision.listOf(QStringLiteral("hearing")).contains(neighbour))
                    << qPrintable(computer->name()) << " plays " << qPrintable(neighbour) << " at " << decision.at;
            }
        }
        const Decision last = computer->decisions().last();
        for (const QString &neighbour : last.listOf(QStringLiteral("coLocated"))) {
            EXPECT_FALSE(last.listOf(QStringLiteral("hearing")).contains(neighbour))
                << qPrintable(computer->name()) << " still receives " << qPrintable(neighbour);
        }
    }
}

// Bo works from home: the service places him in another network, and no
// sound passes between the two computers. Neither is muted, at any moment.
TEST_F(RoomAudioComputers, InTwoRoomsNeitherIsEverMuted)
{
    service.workspaceState().setNetworkGroup(boId, QStringLiteral("home"));
    joinBoth();
    ASSERT_TRUE(runUntil(
        [&] {
            return ada->last()->listOf(QStringLiteral("hearing")).contains(boId)
                && bo->last()->listOf(QStringLiteral("hearing")).contains(adaId);
        },
        kPatience))
        << "they never heard each other through the call";
    runUntil([] { return false; }, kWatch);
    printTimeline();

    for (const Computer *computer : {&*ada, &*bo}) {
        // From the moment the join has opened the microphone (it does so a
        // moment after the call connects).
        bool opened = false;
        for (const Decision &decision : computer->decisions()) {
            opened = opened || (decision.connected() && decision.micOn());
            if (opened) {
                EXPECT_TRUE(decision.micOn() && decision.renders() && decision.listOf("coLocated").isEmpty())
                    << qPrintable(computer->name()) << " at " << decision.at;
            }
        }
    }
    EXPECT_TRUE(ada->isRunning() && bo->isRunning());
}

// The room has settled on one open microphone when the person at the other
// computer starts to speak: the floor moves to them, so their microphone
// opens and the other closes, and theirs stays open while they speak; when
// they fall silent the floor goes back. Neither handover leaves the room
// without an open microphone for longer than a claim outlives its last word
// and the next decision pass takes to see it (give or take one look of each
// computer at itself).
TEST_F(RoomAudioComputers, InOneRoomSpeechAtTheOtherComputerMovesTheFloor)
{
    const Settling settling = settleInOneRoom();
    ASSERT_TRUE(settling.agreed) << "they never confirmed each other by sound";
    ASSERT_TRUE(settling.settled) << "never one microphone and one loudspeaker";

    const bool adaHolds = ada->last()->micOn();
    const Computer &holder = adaHolds ? *ada : *bo;
    const Computer &speaker = adaHolds ? *bo : *ada;
    PrivateSoundServer &speakersRoom = adaHolds ? bosSound : adasSound;
    const auto holds = [](const Computer &computer, const Computer &other) {
        return computer.last()->connected() && computer.last()->micOn() && !other.last()->micOn();
    };
    const qint64 settledAt = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(speakersRoom.startSpeaking());
    const bool moved = runUntil([&] { return holds(speaker, holder); }, kPatience);
    // The speaker's own claims keep their microphone open; the other's may
    // open for a moment when a claim is late on its way.
    const bool kept = moved && !runUntil([&] { return !speaker.last()->micOn(); }, kSpeech);
    ASSERT_TRUE(speakersRoom.fallSilent());
    const bool cameBack = moved && runUntil([&] { return holds(holder, speaker); }, kPatience);
    printTimeline();

    EXPECT_TRUE(moved) << qPrintable(speaker.name()) << " spoke and never got the floor";
    EXPECT_TRUE(kept) << qPrintable(speaker.name()) << "'s microphone closed while they still spoke";
    EXPECT_TRUE(cameBack) << qPrintable(speaker.name()) << " fell silent and the floor never went back";
    const auto handover = MicClaimBook::claimLifetime + SmartRoomAudioCoordinator::tickInterval + 2 * kLookInterval;
    for (const Silence &silence : silencesIn(timeline())) {
        if (silence.until > settledAt) {
            EXPECT_LE(silence.until - silence.from, handover.count())
                << "no microphone open from " << silence.from - settledAt << " ms after the room settled";
        }
    }
}

} // namespace
