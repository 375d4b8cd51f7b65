/*
 * Builds the world that call tests run in and gives them ways to wait in it. SetUp fills the fake
 * service and keeps the ids that the helpers use later; engineFor then ties an engine to that
 * service, the shared hub, the test clocks and a computer of its own. Waiting rests on runUntil,
 * which runs the event loop until a condition holds, and on the set of unanswered replies kept by
 * CountingNetworkAccess, which tells settle when the network is quiet.
 */
#include "call/CallFixture.h"

#include "support/EventLoop.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

void CallFixture::SetUp()
{
    // A fatal failure here makes googletest skip the test body, so no test runs against a service
    // that did not start.
    ASSERT_TRUE(service.start());
    FakeWorkspaceState &state = service.workspaceState();
    adaId = state.addUser(QStringLiteral("ada@example.com"), QStringLiteral("Ada")).id;
    boId = state.addUser(QStringLiteral("bo@example.com"), QStringLiteral("Bo")).id;
    state.setSignedInUser(adaId);
    // These are the tokens engineFor needs to sign an engine in as Ada or Bo.
    state.acceptToken(QStringLiteral("tok-ada"), adaId);
    state.acceptToken(QStringLiteral("tok-bo"), boId);
    workspaceId = state.addWorkspace(QStringLiteral("Acme"), QStringLiteral("acme"), adaId).id;
    state.addMember(workspaceId, boId, FakeRole::member);
    roomId = state.addRoom(workspaceId, QStringLiteral("Lab"), QStringLiteral("lab"), adaId).id;
}

void CallFixture::TearDown()
{
    // The engine goes first, while service, hub and clocks still exist, so that whatever its end
    // sets off can finish in settle.
    adaEngine.reset();
    // Marks still showing fade and slow connects end now, so no wait outlives
    // its clock.
    marks.advance(std::chrono::hours(1));
    connects.advance(std::chrono::hours(1));
    settle();
}

Computer::Computer(const QString &settingsFile)
    : defaults(settingsFile, QSettings::IniFormat)
{
    devices.setAudioInputs({kMicrophone});
    devices.setAudioOutputs({kSpeaker});
    devices.setCameras({kCamera});
    // The catalog was constructed before the device lists were set, so it has to read them again.
    catalog.rescan();
}

std::unique_ptr<CallSession> CallFixture::engineFor(const QString &token, QList<CallCue> *cues,
                                                    SmartRoomAudioCoordinator *smartRoomAudio)
{
    WorkspacesAPI api(APIClient(service.baseURL(), &session),
                      [token]() -> QCoro::Task<QString> { co_return QString(token); });
    // A std::list keeps its elements in place as it grows, which the engines rely on because they
    // hold pointers into their computer. The size is read before the insertion, so the first
    // settings file is computer-0.ini and the next computer-1.ini.
    Computer &computer
        = computers.emplace_back(settingsFolder.filePath(QStringLiteral("computer-%1.ini").arg(computers.size())));
    LoopbackMediaHub *media = &hub;
    DeviceSource *devices = &computer.devices;
    auto engine = std::make_unique<CallSession>(
        std::move(api), computer.catalog, &computer.settings, localization, smartRoomAudio,
        [media, devices](const MediaRoomOptions &) { return std::make_unique<LoopbackMediaRoom>(media, devices); },
        clock.sleep(), marks.clock());
    // Without a list from the caller the cues go to unheardCues, because the player writes through
    // its pointer without checking it.
    engine->roster()->setCuePlayer(std::make_unique<RecordingCuePlayer>(cues ? cues : &unheardCues));
    return engine;
}

CallSession &CallFixture::ada()
{
    // Created on first use, so a test can still prepare the service beforehand. Only changes are
    // recorded: the state the engine starts in does not appear in `states`.
    if (!adaEngine) {
        adaEngine = engineFor(QStringLiteral("tok-ada"), &adaCues);
        QObject::connect(adaEngine.get(), &CallSession::stateChanged, adaEngine.get(),
                         [this] { states.append(adaEngine->state().description()); });
    }
    return *adaEngine;
}

FakeResponse CallFixture::adasGrant(const QString &inRoom, std::chrono::milliseconds delay) const
{
    // Both url and roomId are derived from inRoom, so the grant stays consistent for rooms other
    // than the fixture's own.
    const QJsonObject grant {
        {QStringLiteral("token"), QStringLiteral("media-ada")},
        {QStringLiteral("url"), LoopbackMediaHub::address(inRoom)},
        {QStringLiteral("identity"), adaId},
        {QStringLiteral("roomId"), inRoom},
        {QStringLiteral("canRecord"), true},
        {QStringLiteral("canLock"), true},
    };
    FakeResponse answer = FakeResponse::json(200, QJsonDocument(grant).toJson(QJsonDocument::Compact));
    answer.delay = delay;
    return answer;
}

ListedDeviceSource &CallFixture::devicesOf(CallSession &engine)
{
    // The cast holds for engines made by engineFor, whose rooms are built on a computer's
    // ListedDeviceSource. The engine must have a media room at this point, as roomOf dereferences
    // it.
    return static_cast<ListedDeviceSource &>(*roomOf(engine).devices());
}

LoopbackMediaRoom &CallFixture::roomOf(CallSession &engine)
{
    return static_cast<LoopbackMediaRoom &>(*engine.mediaRoom());
}

int CallFixture::requestsTo(const QString &path) const
{
    const QList<FakeRequest> &requests = service.requests();
    return static_cast<int>(std::count_if(requests.cbegin(), requests.cend(),
                                          [&path](const FakeRequest &request) { return request.path() == path; }));
}

QStringList CallFixture::identitiesInCall() const
{
    QStringList identities;
    for (const MediaParticipant &participant : hub.participants(roomId)) {
        identities.append(participant.identity);
    }
    return identities;
}

QNetworkReply *CountingNetworkAccess::createRequest(Operation operation, const QNetworkRequest &request,
                                                    QIODevice *body)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, body);
    m_onTheirWay.insert(reply);
    const auto arrived = [this, reply] { m_onTheirWay.remove(reply); };
    // A reply may be deleted without ever finishing, so destruction counts as arrival too;
    // otherwise its entry would stay and settle would run into its time limit. Removing a reply
    // twice does no harm.
    connect(reply, &QNetworkReply::finished, this, arrived);
    connect(reply, &QObject::destroyed, this, arrived);
    return reply;
}

bool CallFixture::waitUntil(const std::function<bool()> &ready)
{
    // The limit turns a condition that never comes true into a failed test instead of a hanging
    // one.
    return runUntil(ready, std::chrono::seconds(10));
}

// A failed assertion in here marks the test as failed but returns only from this function, so the
// calling test goes on.
void CallFixture::settle()
{
    // The replies are read on the network's own thread, so the event loop
    // can look idle while one is still on its way.
    ASSERT_TRUE(
        runUntil([this] { return runUntilIdle() && !session.hasRequestsOnTheirWay(); }, std::chrono::seconds(10)));
}

void PrintTo(const CallState &state, std::ostream *out)
{
    *out << state.description().toStdString();
}

void PrintTo(const CallEndReason &reason, std::ostream *out)
{
    *out << reason.description().toStdString();
}
