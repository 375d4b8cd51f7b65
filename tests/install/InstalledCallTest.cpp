// The installed tree in a call: the program, started from the moved tree on
// an X server, signed in through its own window against the fake service,
// handed a room's link by a second launch, joins the room's call through the
// media server double. What the double receives from it judges the call.
#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeDemoOffice.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/FakeWorkspaceState.h"
#include "install/InstalledTree.h"
#include "support/MediaServerDouble.h"
#include "support/TempHome.h"
#include "support/TypedSignIn.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>

namespace {

// Packets of one track the double has taken from a participant so far; -1
// while the participant has no such track.
qint64 packetsReceivedOf(const QJsonObject &participant, const QString &trackSource)
{
    for (const QJsonValue track : participant.value(QStringLiteral("tracks")).toArray()) {
        if (track.toObject().value(QStringLiteral("source")).toString() == trackSource) {
            const QString sid = track.toObject().value(QStringLiteral("sid")).toString();
            return participant.value(QStringLiteral("packets_received")).toObject().value(sid).toInteger(-1);
        }
    }
    return -1;
}

// What the double has forwarded to a participant of all it subscribes to.
qint64 packetsForwardedTo(const QJsonObject &participant)
{
    qint64 total = 0;
    for (const QJsonValue count : participant.value(QStringLiteral("forwarded")).toObject()) {
        total += count.toInteger();
    }
    return total;
}

// The screen as the X server shows it, beside the other flows' screens.
void captureScreen(const QString &name)
{
    const QString folder = QStringLiteral(PLENDIX_BUILD_DIR "/screens");
    QDir().mkpath(folder);
    run(QStringLiteral("gst-launch-1.0"),
        {QStringLiteral("-q"), QStringLiteral("ximagesrc"), QStringLiteral("num-buffers=1"), QStringLiteral("!"),
         QStringLiteral("videoconvert"), QStringLiteral("!"), QStringLiteral("pngenc"), QStringLiteral("!"),
         QStringLiteral("filesink"), QStringLiteral("location=%1/%2.png").arg(folder, name)});
}

class InstalledCall : public InstalledTree
{
protected:
    void SetUp() override
    {
        InstalledTree::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server: under xvfb-run, as ctest runs it";
        ASSERT_TRUE(mediaServer.start());
        ASSERT_TRUE(service.start());
        busiestRoom = seedDemoOffice(service, auth);
        service.workspaceState().setMediaServer(
            FakeMediaServer {mediaServer.url(), mediaServer.apiKey(), mediaServer.apiSecret()});
        QSettings defaults(home.path() + QStringLiteral("/.config/%1.ini").arg(PLENDIX_DEFAULTS_SUITE),
                           QSettings::IniFormat);
        defaults.setValue("apiBaseURLOverride", service.baseURL().toString());
    }

    void start(QProcess &program, const QStringList &arguments)
    {
        QProcessEnvironment environment = programEnvironment(QStringLiteral("xcb"));
        // A test tone for a microphone where the computer has none.
        environment.insert(QStringLiteral("PLENDIX_TEST_DEVICES"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(programPath(), arguments);
        ASSERT_TRUE(program.waitForStarted());
    }

    bool hasLogged(const QString &text) const
    {
        return fileText(home.path() + QStringLiteral("/.local/state/Plendix/plendix.log")).contains(text);
    }

    qsizetype workspaceListings() const
    {
        return std::count_if(service.requests().cbegin(), service.requests().cend(), [](const FakeRequest &request) {
            return request.method == "GET" && request.path() == QLatin1String("/workspaces");
        });
    }

    QString roomLink(const QString &roomId)
    {
        FakeWorkspaceState &office = service.workspaceState();
        const FakeRoom *room = office.room(roomId);
        return QStringLiteral("plendix://r/%1/%2").arg(office.workspace(room->workspaceId)->slug, room->slug);
    }

    MediaServerDouble mediaServer;
    const TempHome home;
    FakeService service;
    FakeAuthRoutes auth {service};
    DemoOfficeBusiestRoom busiestRoom;
};

} // namespace

TEST_F(InstalledCall, TheInstalledProgramJoinsACallThatCarriesSoundBothWays)
{
    // The colleague in the busiest room speaks, without a camera.
    ASSERT_FALSE(mediaServer
                     .control(QStringLiteral("/guest"),
                              {{"room", busiestRoom.roomId},
                               {"identity", busiestRoom.occupantIdentity},
                               {"name", busiestRoom.occupantName},
                               {"camera", false},
                               {"audio", "speech"}})
                     .contains(QStringLiteral("error")));
    QProcess program;
    start(program, {});
    ASSERT_TRUE(waitFor([&] { return hasLogged(QStringLiteral("[auth] signed out")); })) << "no sign-in screen";
    ASSERT_TRUE(typeIntoTheSignInWindow(QStringLiteral("demo@plendix.test"), QStringLiteral("demo")));
    ASSERT_TRUE(waitFor([&] { return workspaceListings() > 0; })) << "never signed in";

    QProcess secondLaunch;
    start(secondLaunch, {roomLink(busiestRoom.roomId)});
    ASSERT_TRUE(secondLaunch.waitForFinished(kPatienceMs));
    EXPECT_EQ(secondLaunch.exitCode(), 0);

    // The double takes the installed program's microphone (the test tone)
    // as it flows, and the colleague's voice goes out to it on the
    // connection it answered: two seconds' worth of packets each way. (Its
    // camera is paused as soon as the double says nobody receives it.)
    constexpr qint64 kFlowing = 100;
    const QString microphone = QStringLiteral("MICROPHONE");
    qint64 sent = 0;
    ASSERT_TRUE(waitFor([&] {
        return (sent = packetsReceivedOf(mediaServer.participantState(kDemoUser), microphone)) > 0;
    })) << "never published its microphone: "
        << QJsonDocument(mediaServer.query(QStringLiteral("/state"))).toJson().toStdString();
    EXPECT_TRUE(waitFor([&] {
        return packetsReceivedOf(mediaServer.participantState(kDemoUser), microphone) >= sent + kFlowing;
    })) << "its sound stopped";
    const qint64 heard = packetsForwardedTo(mediaServer.participantState(kDemoUser));
    EXPECT_TRUE(waitFor([&] {
        return packetsForwardedTo(mediaServer.participantState(kDemoUser)) >= heard + kFlowing;
    })) << "the colleague's voice stopped going out to it";
    captureScreen(QStringLiteral("installed-tree-in-a-call"));

    expectCleanQuit(program);
}
