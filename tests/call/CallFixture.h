#pragma once

#include "call/CallSession.h"
#include "call/DeviceCatalog.h"
#include "call/DevicePrinters.h"
#include "call/DeviceSettings.h"
#include "fakeservice/FakeRouteKit.h"
#include "fakeservice/FakeService.h"
#include "foundation/Localization.h"
#include "platform/devices/ListedDeviceSource.h"
#include "service/WorkspacesAPI.h"
#include "support/Await.h"
#include "support/LoopbackMediaHub.h"
#include "support/LoopbackMediaRoom.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/VirtualClock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>

// Plays nothing and writes down every cue, in order.
class RecordingCuePlayer : public CuePlayer
{
public:
    explicit RecordingCuePlayer(QList<CallCue> *heard)
        : m_heard(heard)
    {
    }
    void play(CallCue cue) override { m_heard->append(cue); }

private:
    QList<CallCue> *m_heard;
};

// Knows which of its requests still wait for their answer, so a test can let
// every answer on its way arrive without guessing how long that takes.
class CountingNetworkAccess : public QNetworkAccessManager
{
public:
    bool hasRequestsOnTheirWay() const { return !m_onTheirWay.isEmpty(); }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body) override;

private:
    QSet<QNetworkReply *> m_onTheirWay;
};

// The computer a call engine runs on: its devices (a microphone, a speaker
// and a camera built in), their catalogue and its saved device choices.
struct Computer
{
    static inline const DeviceOption kMicrophone {QStringLiteral("builtin-mic"), QStringLiteral("Built-in Microphone"),
                                                  true};
    static inline const DeviceOption kSpeaker {QStringLiteral("builtin-spk"), QStringLiteral("Built-in Speaker"), true};
    static inline const DeviceOption kCamera {QStringLiteral("builtin-cam"), QStringLiteral("Built-in Camera"), false};

    explicit Computer(const QString &settingsFile);

    ListedDeviceSource devices;
    DeviceCatalog catalog {devices};
    QSettings defaults;
    DeviceSettings settings {defaults};
};

// Call engines in virtual time against the fake service and one in-process
// media hub, whose slow connects take the time of `connects`. The service holds Ada (owner of the workspace "Acme" with
// the room "Lab") and Bo (a member); each engine signs in as one of them. The engines' typing and reaction marks run on
// `marks`, which moves only when a test moves it; their cues are written down, never played. Each engine runs on a
// computer of its own and speaks English.
class CallFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    // Loops still on their way end before the service and the hub go.
    void TearDown() override;

    // cues: where the engine's cues are written down; none keeps them.
    std::unique_ptr<CallSession> engineFor(const QString &token, QList<CallCue> *cues = nullptr,
                                           SmartRoomAudioCoordinator *smartRoomAudio = nullptr);
    // Ada's engine, with every state it enters written down in `states`.
    CallSession &ada();

    QString grantPath() const { return QStringLiteral("/rooms/%1/livekit-token").arg(roomId); }
    // The service's grant for Ada in a room, answered after delay.
    FakeResponse adasGrant(const QString &inRoom, std::chrono::milliseconds delay) const;
    FakeRoom &room() { return *service.workspaceState().room(roomId); }
    // The requests to path so far.
    int requestsTo(const QString &path) const;
    QStringList identitiesInCall() const;

    // The devices of the engine's computer, which a test plugs and unplugs.
    static ListedDeviceSource &devicesOf(CallSession &engine);
    static LoopbackMediaRoom &roomOf(CallSession &engine);

    // Runs the event loop until ready holds; false when it never does.
    static bool waitUntil(const std::function<bool()> &ready);
    // Lets everything already on its way arrive: every request gets its
    // answer and the event loop runs until it has nothing left to do. Time
    // does not pass: a check that something did not happen moves the clock
    // in question past the moment first.
    void settle();

    FakeService service;
    CountingNetworkAccess session;
    // The time slow media connects take (see LoopbackMediaHub).
    ManualClock connects;
    LoopbackMediaHub hub;
    VirtualClock clock;
    ManualClock marks;
    Localization localization {AppLanguage::en};
    QTemporaryDir settingsFolder;
    std::list<Computer> computers;
    QList<CallCue> adaCues;
    QList<CallCue> unheardCues;
    QString adaId;
    QString boId;
    QString workspaceId;
    QString roomId;
    std::unique_ptr<CallSession> adaEngine;
    QStringList states;
};

void PrintTo(const CallState &state, std::ostream *out);
void PrintTo(const CallEndReason &reason, std::ostream *out);
