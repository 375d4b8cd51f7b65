#pragma once

#include "call/CallSession.h"
#include "call/ManualClock.h"
#include "call/VirtualClock.h"
#include "fakeservice/FakeRouteKit.h"
#include "fakeservice/FakeService.h"
#include "platform/mediaroom/LoopbackMediaHub.h"
#include "platform/mediaroom/LoopbackMediaRoom.h"
#include "service/WorkspacesAPI.h"
#include "support/Await.h"
#include "support/QtPrinters.h"

#include <QNetworkAccessManager>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Plays nothing and writes down every cue, in order.
class RecordingCuePlayer : public CuePlayer
{
public:
    explicit RecordingCuePlayer(QList<RosterCue> *heard)
        : m_heard(heard)
    {
    }
    void play(RosterCue cue) override { m_heard->append(cue); }

private:
    QList<RosterCue> *m_heard;
};

// Call engines in virtual time against the fake service and one in-process
// media hub. The service holds Ada (owner of the workspace "Acme" with the
// room "Lab") and Bo (a member); each engine signs in as one of them. The
// engines' typing and reaction marks run on `marks`, which moves only when a
// test moves it; their cues are written down, never played.
class CallFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    // Loops still on their way end before the service and the hub go.
    void TearDown() override;

    // cues: where the engine's cues are written down; none keeps them.
    std::unique_ptr<CallSession> engineFor(const QString &token, QList<RosterCue> *cues = nullptr);
    // Ada's engine, with every state it enters written down in `states`.
    CallSession &ada();

    QString grantPath() const { return QStringLiteral("/rooms/%1/livekit-token").arg(roomId); }
    // The service's grant for Ada in a room, answered after delay.
    FakeResponse adasGrant(const QString &inRoom, std::chrono::milliseconds delay) const;
    FakeRoom &room() { return *service.workspaceState().room(roomId); }
    // The requests to path so far.
    int requestsTo(const QString &path) const;
    QStringList identitiesInCall() const;

    // Runs the event loop until ready holds; false when it never does.
    static bool waitUntil(const std::function<bool()> &ready);
    // Lets everything already on its way arrive.
    static void settle(std::chrono::milliseconds length = std::chrono::milliseconds(50));

    FakeService service;
    QNetworkAccessManager session;
    LoopbackMediaHub hub;
    VirtualClock clock;
    ManualClock marks;
    QList<RosterCue> adaCues;
    QList<RosterCue> unheardCues;
    QString adaId;
    QString boId;
    QString workspaceId;
    QString roomId;
    std::unique_ptr<CallSession> adaEngine;
    QStringList states;
};

void PrintTo(const CallState &state, std::ostream *out);
void PrintTo(const CallEndReason &reason, std::ostream *out);
