/*
 * Drives the presence channel against a fake service over real local connections, while its waits,
 * deadlines and pings run on a manual clock. A test sets how the service and the token source
 * answer, makes a socket, connects it to a workspace, then waits for a status or a count. The
 * fixture gathers the statuses and frames that the socket emits. Network traffic takes real time
 * and the clock moves when told to, so a test first waits for the traffic it needs and then
 * advances the clock.
 */
#include "workspace/PresenceSocket.h"
#include "fakeservice/FakeService.h"
#include "workspace/PresenceTestSupport.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using Status = PresenceStatus;
using namespace std::chrono_literals;

// The test of three refusals in a row spells this sentence out again in its log line, so the two
// have to change together.
const QString kSessionInvalid = QStringLiteral("Your session is no longer valid. Sign in again.");

TEST(PresenceAddress, MapsTheSchemeAndAppendsThePath)
{
    struct Case
    {
        const char *base;
        const char *expected; // nullptr: no address
    };
    // One trailing slash of the base is taken off before the path is added, so "api//" keeps one
    // of its two. The query and fragment stay behind the path, and a scheme in capitals is
    // accepted. A base without a scheme gives no address, just like one with a scheme that has no
    // socket counterpart.
    const Case cases[] = {
        {"https://h.example/api/", "wss://h.example/api/ws/presence"},
        {"https://h.example/api", "wss://h.example/api/ws/presence"},
        {"HTTPS://h.example", "wss://h.example/ws/presence"},
        {"https://h.example/api//", "wss://h.example/api//ws/presence"},
        {"wss://h.example", "wss://h.example/ws/presence"},
        {"http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws/presence"},
        {"ws://localhost/a%20b/", "ws://localhost/a%20b/ws/presence"},
        {"https://h.example/api?region=eu#top", "wss://h.example/api/ws/presence?region=eu#top"},
        {"file:///tmp/api", nullptr},
        {"ftp://h.example/api", nullptr},
        {"h.example/api", nullptr},
    };
    for (const Case &c : cases) {
        const auto url = PresenceSocket::socketURL(QUrl(QString::fromUtf8(c.base)));
        if (!c.expected) {
            EXPECT_FALSE(url.has_value()) << c.base;
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.base;
        // The fully encoded form keeps %20 as it is; the default form would print a space and the
        // comparison would fail.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected)) << c.base;
    }
}

class PresenceSocketTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can count on a service
    // that listens.
    void SetUp() override { ASSERT_TRUE(service.start()); }

    // A request still held back resumes after its socket is gone and must
    // end without touching it.
    void TearDown() override
    {
        socket.reset();
        tokens.gated = false;
        tokens.releasePending();
    }

    // May be called several times in one test. The lists start empty each time, so waits() covers
    // the newest socket, but the service's connection count and the recorded token requests run
    // on. That is why tests that loop over cases compare differences or clear the requests
    // themselves.
    PresenceSocket &makeSocket(const QUrl &baseURL)
    {
        statuses.clear();
        received.clear();
        reconnectWaits.reset();
        socket = std::make_unique<PresenceSocket>(baseURL, tokens.provider(), clock.clock().sleep);
        // No receiver object is given, so the connection lasts as long as the socket does. The
        // fixture it captures has to outlive the socket, which the reset in TearDown ensures.
        QObject::connect(socket.get(), &PresenceSocket::statusChanged,
                         [this](const Status &status) { statuses.append(status); });
        QObject::connect(socket.get(), &PresenceSocket::frameArrived, [this](const PresenceFrame &frame) {
            received.append({frame.event, frame.data});
        });
        return *socket;
    }
    PresenceSocket &makeSocket() { return makeSocket(service.baseURL()); }

    FakePresenceServer &presence() { return service.presence(); }

    // Gives the length of every reconnect wait since the last makeSocket, in order, which is the
    // sequence the back-off tests compare.
    QList<double> waits() const
    {
        QList<double> seconds;
        for (const Status &status : statuses) {
            if (status.kind == Status::Kind::waitingToReconnect) {
                seconds.append(status.afterSeconds);
            }
        }
        return seconds;
    }

    // Until the condition holds, every reconnect wait passes on the virtual
    // clock as soon as it begins.
    bool eventually(const std::function<bool()> &condition)
    {
        // The leading colons pick the free function from the support code. Without them the name
        // would find this member, which would call itself without end.
        return ::eventually([&] {
            // The condition is checked before a wait is passed. A test that asks for a waiting
            // status therefore stops while that wait is still running, and can go on to measure it
            // or act within it.
            if (condition()) {
                return true;
            }
            if (socket) {
                // The number of statuses goes along because two waits in a row can have equal
                // statuses, such as the two of 30 s at the top of the back-off; the count tells
                // them apart.
                reconnectWaits.pass(socket->status(), statuses.size());
            }
            return condition();
        });
    }

    // Looks at the current status, so one that comes and goes between two checks is missed here.
    // The list of statuses still has it.
    bool reaches(const Status &status)
    {
        return eventually([&] { return socket->status() == status; });
    }

    // For checks that nothing more happens: minutes pass on the virtual
    // clock, and then everything that was due is handled.
    void letTimePass(std::chrono::milliseconds length = std::chrono::minutes(10))
    {
        clock.advance(length);
        // A fatal failure leaves this helper but not the test that called it, which goes on to its
        // next line.
        ASSERT_TRUE(runUntilIdle());
    }

    PresenceLog log;
    FakeService service;
    TokenSource tokens;
    // Outlives the socket, whose waits it holds.
    ManualClock clock;
    // Is built from the clock, so it has to be declared after it.
    ReconnectWaits reconnectWaits {clock};
    QList<Status> statuses;
    QList<QPair<QString, QJsonValue>> received;
    std::unique_ptr<PresenceSocket> socket;
};

TEST_F(PresenceSocketTest, AuthIsTheOnlyFrameBeforeTheAuthenticatingSnapshot)
{
    // Holding the snapshot back keeps the channel in the state between sending auth and being
    // authenticated, which the calls below need.
    presence().sendsSnapshotOnAuth = false;
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(eventually([&] { return presence().frames().size() == 1; }));

    // None of these three may reach the service yet. The typing event and the leave are dropped,
    // while the entered room is remembered: the second frame the service gets, further down, is
    // the enter for r1.
    socket->send(QStringLiteral("chat:typing"), {{QStringLiteral("roomId"), QStringLiteral("r1")}});
    socket->enter(QStringLiteral("r1"));
    socket->leave(QStringLiteral("r2"));
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(presence().frames().size(), 1);
    const FakePresenceFrame auth = presence().frames().first();
    EXPECT_EQ(auth.event, QStringLiteral("auth"));
    EXPECT_EQ(auth.data,
              (QJsonObject {{QStringLiteral("accessToken"), QStringLiteral("alice")},
                            {QStringLiteral("workspaceId"), QStringLiteral("w1")}}));
    // An open connection with auth sent still counts as connecting; it takes a presence frame to
    // change that.
    EXPECT_EQ(socket->status(), Status::connecting());

    // The payload is empty, so it is the arrival of the presence event that authenticates, not
    // what it contains.
    presence().broadcast(QStringLiteral("w1"), QStringLiteral("presence"), QJsonObject {});
    ASSERT_TRUE(reaches(Status::connected()));
    ASSERT_TRUE(eventually([&] { return presence().frames().size() >= 2; }));
    EXPECT_EQ(presence().frames().at(1).event, QStringLiteral("enter"));
    EXPECT_EQ(presence().frames().at(1).data, (QJsonObject {{QStringLiteral("roomId"), QStringLiteral("r1")}}));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().first, QStringLiteral("presence"));
    EXPECT_EQ(statuses, (QList<Status> {Status::connecting(), Status::connected()}));
}

TEST_F(PresenceSocketTest, TheRememberedRoomIsEnteredAgainAfterEveryAuthentication)
{
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    socket->enter(QStringLiteral("r1"));
    // Leaving a room other than the remembered one is sent to the service but does not clear the
    // memory, so r1 is still occupied below and is entered again after the loss.
    socket->leave(QStringLiteral("r2"));
    ASSERT_TRUE(eventually([&] { return presence().framesNamed(QStringLiteral("leave")).size() == 1; }));
    EXPECT_EQ(presence().occupancy(QStringLiteral("w1")),
              (QMap<QString, QStringList> {{QStringLiteral("r1"), {QStringLiteral("alice")}}}));

    presence().closeAll(4500);
    ASSERT_TRUE(eventually([&] { return presence().framesNamed(QStringLiteral("enter")).size() == 2; }));
    const FakePresenceFrame again = presence().framesNamed(QStringLiteral("enter")).last();
    // Connections are numbered from 0, so this is the second one.
    EXPECT_EQ(again.connection, 1);
    EXPECT_EQ(again.data.value(QStringLiteral("roomId")).toString(), QStringLiteral("r1"));

    // Leaving the remembered room does clear it, so the third connection must not enter anything.
    socket->leave(QStringLiteral("r1"));
    ASSERT_TRUE(eventually([&] { return presence().framesNamed(QStringLiteral("leave")).size() == 2; }));
    presence().closeAll(4500);
    ASSERT_TRUE(eventually([&] { return presence().connectionCount() == 3; }));
    ASSERT_TRUE(reaches(Status::connected()));
    // An enter would follow the authentication, so the count is checked after time has passed and
    // everything due has been handled; checked at once, it could miss a late one.
    letTimePass();
    EXPECT_EQ(presence().framesNamed(QStringLiteral("enter")).size(), 2);
}

TEST_F(PresenceSocketTest, ConnectingTheHeldWorkspaceAgainOpensNothingNew)
{
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    // The second call falls into an attempt under way, and the one further down into an
    // authenticated connection with a room. Both must leave what they find as it is.
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    socket->enter(QStringLiteral("r1"));
    socket->connectTo(QStringLiteral("w1"));
    letTimePass();
    EXPECT_EQ(presence().connectionCount(), 1);
    EXPECT_EQ(socket->status(), Status::connected());

    socket->connectTo(QStringLiteral("w2"));
    ASSERT_TRUE(eventually([&] { return presence().connectionCount() == 2; }));
    ASSERT_TRUE(reaches(Status::connected()));
    const QList<FakePresenceFrame> auths = presence().framesNamed(QStringLiteral("auth"));
    EXPECT_EQ(auths.last().data.value(QStringLiteral("workspaceId")).toString(), QStringLiteral("w2"));
    letTimePass();
    EXPECT_EQ(presence().framesNamed(QStringLiteral("enter")).size(), 1) << "the room belonged to the other workspace";
    EXPECT_FALSE(socket->enteredRoomId().has_value());
    // The single code belongs to the connection to w1, which the client closed itself when it
    // moved to w2.
    EXPECT_EQ(presence().clientCloseCodes(), QList<int> {1001});
}

TEST_F(PresenceSocketTest, ConnectingTheHeldWorkspaceWhileWaitingKeepsTheWait)
{
    makeSocket();
    presence().refuseNextAuth(4500);
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::waitingToReconnect(0.5)));
    // The wait is 500 ms and the second connect comes at 300 ms. At 400 ms the wait must still be
    // on, which rules out an attempt made at once. At 500 ms the second token request must be
    // there, which rules out a wait begun anew, as that would run until 800 ms.
    letTimePass(300ms);
    socket->connectTo(QStringLiteral("w1"));
    letTimePass(100ms);
    EXPECT_EQ(socket->status(), Status::waitingToReconnect(0.5));
    EXPECT_EQ(presence().connectionCount(), 1);
    EXPECT_EQ(tokens.requests.size(), 1);

    letTimePass(100ms);
    EXPECT_EQ(tokens.requests.size(), 2) << "the wait ends when it would have without the second connect";
}

TEST_F(PresenceSocketTest, LossesWaitLongerUpToThirtySeconds)
{
    // Eight refusals are followed by a ninth connection that succeeds, so there are eight waits.
    // They double from 0.5 to 16 s; the next would be 32 s and is held at 30, as is the one after
    // it.
    presence().refuseNextAuth(4500, 8);
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    EXPECT_EQ(waits(), (QList<double> {0.5, 1, 2, 4, 8, 16, 30, 30}));
    EXPECT_EQ(presence().connectionCount(), 9);
    EXPECT_EQ(PresenceLog::lines().count(QStringLiteral("socket closed with code 4500")), 8);
    EXPECT_TRUE(PresenceLog::lines().contains(QStringLiteral("waitingToReconnect(afterSeconds: 0.5)")));
    EXPECT_TRUE(PresenceLog::lines().contains(QStringLiteral("waitingToReconnect(afterSeconds: 30.0)")));
}

TEST_F(PresenceSocketTest, AConnectionLostWithoutACloseFrameCountsAsCodeZero)
{
    // With no close frame there is no code to report, so the log says 0. The loss is retried on
    // the same first step as one with a code.
    presence().refuseNextAuth(FakePresenceServer::kDrop);
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    EXPECT_EQ(waits(), QList<double> {0.5});
    EXPECT_TRUE(PresenceLog::lines().contains(QStringLiteral("socket closed with code 0")));
}

TEST_F(PresenceSocketTest, NothingListeningOrAFailedHandshakeIsALoss)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Asking the system for a port and closing it again gives an address where nothing should be
    // listening. The port is read before the close because a server that is not listening reports
    // 0.
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    makeSocket(closed);
    socket->connectTo(QStringLiteral("w1"));
    // Waits pass as soon as they begin, so more than two may have gathered by the time this is
    // checked. Hence the comparison of just the first two.
    ASSERT_TRUE(eventually([&] { return waits().size() >= 2; }));
    EXPECT_EQ(waits().mid(0, 2), (QList<double> {0.5, 1}));
    EXPECT_TRUE(PresenceLog::lines().contains(QStringLiteral("socket closed with code 0")));

    presence().acceptsUpgrades = false;
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(eventually([&] { return waits().size() >= 2; }));
    EXPECT_EQ(waits().mid(0, 2), (QList<double> {0.5, 1}));
    // Neither half opens a presence connection: the first socket was pointed at the closed port
    // and the second had its upgrade turned down.
    EXPECT_EQ(presence().connectionCount(), 0);
}

// A service that takes the connection and then stays silent is given up on
// at the deadline, like a lost connection, and retried on the back-off.
TEST_F(PresenceSocketTest, AnAttemptWithoutAPresenceFrameInTimeCountsAsLost)
{
    struct Case
    {
        const char *silence;
        bool answersUpgrades;
        bool sendsSnapshotOnAuth;
        // The service counts a connection once it is upgraded, so an upgrade that is never
        // answered leaves the count at 0.
        int connectionsAfterTwoAttempts;
    };
    const Case cases[] = {
        {"the upgrade is never answered", false, true, 0},
        {"no snapshot follows the upgrade", true, false, 2},
    };
    const QString expired = QStringLiteral("no presence frame within 20 s of opening");
    const auto deadline = inSeconds(PresenceSocket::kAttemptDeadlineSeconds);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.silence);
        presence().answersUpgrades = c.answersUpgrades;
        presence().sendsSnapshotOnAuth = c.sendsSnapshotOnAuth;
        const int connectionsBefore = presence().connectionCount();
        // The connection opens on a thread of its own, in real time.
        const auto upgraded = [&](int attempts) {
            // Half of the total is due after the first attempt and all of it after the second: 2 *
            // 1 / 2 = 1, then 2 * 2 / 2 = 2. Where 0 is expected, the condition holds at once.
            const int expected = c.connectionsAfterTwoAttempts * attempts / 2;
            return eventually([&] { return presence().connectionCount() - connectionsBefore == expected; });
        };
        makeSocket();
        socket->connectTo(QStringLiteral("w1"));
        ASSERT_TRUE(upgraded(1));
        // The clock now stands 1 ms before the first attempt's deadline, and the loop's first pass
        // adds that last millisecond.
        letTimePass(deadline - 1ms);
        EXPECT_EQ(socket->status(), Status::connecting()) << "not given up before the deadline";
        for (qsizetype attempt = 1; attempt <= 2; ++attempt) {
            if (attempt > 1) {
                // The first wait is passed by hand, so that the second attempt starts at a known
                // time. Once it has opened, its deadline is approached the same way, up to the
                // last millisecond.
                clock.advance(inSeconds(waits().last()));
                ASSERT_TRUE(runUntilIdle());
                ASSERT_TRUE(upgraded(2));
                clock.advance(deadline - 1ms);
            }
            clock.advance(1ms);
            ASSERT_TRUE(eventually([&] { return waits().size() == attempt; }));
        }
        EXPECT_EQ(waits(), (QList<double> {0.5, 1}));
        EXPECT_EQ(statuses.mid(0, 4),
                  (QList<Status> {Status::connecting(), Status::waitingToReconnect(0.5), Status::connecting(),
                                  Status::waitingToReconnect(1)}));
        EXPECT_EQ(PresenceLog::lines().count(expired), 2);
        EXPECT_EQ(presence().connectionCount() - connectionsBefore, c.connectionsAfterTwoAttempts);
        // The socket goes before the log is cleared, so that anything it still writes is cleared
        // as well and the next case counts its own two expiries.
        socket.reset();
        PresenceLog::lines().clear();
    }
}

TEST_F(PresenceSocketTest, TheDeadlineEndsWithTheFirstPresenceFrame)
{
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    const qsizetype statusesWhenConnected = statuses.size();
    // Three deadlines go by. One that was still running would give the connection up and add a
    // waiting status.
    letTimePass(3 * inSeconds(PresenceSocket::kAttemptDeadlineSeconds));
    EXPECT_EQ(statuses.size(), statusesWhenConnected);
    EXPECT_EQ(socket->status(), Status::connected());
}

TEST_F(PresenceSocketTest, AuthenticationStartsTheBackOffAgain)
{
    presence().refuseNextAuth(4500, 2);
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    presence().closeAll(4500);
    ASSERT_TRUE(eventually([&] { return waits().size() == 3; }));
    // Without the authentication in between, the third wait would be 2 s.
    EXPECT_EQ(waits(), (QList<double> {0.5, 1, 0.5}));
}

// Qt's WebSocket client reads the close codes 1012 to 2999 as a protocol
// error (1002), so the service's restart reaches the client as an ordinary
// loss: retried, but on the running back-off rather than its first step.
TEST_F(PresenceSocketTest, ARestartingServiceIsRetried)
{
    presence().refuseNextAuth(4500, 2);
    // Refusals queue up rather than replace one another: two with 4500 and then this one, so the
    // fourth connection is the first to succeed.
    presence().refuseNextAuth(1012);
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    EXPECT_EQ(waits().size(), 3);
    EXPECT_EQ(presence().connectionCount(), 4);
}

// Each step is held at its token request, so that the action falls between
// two losses.
TEST_F(PresenceSocketTest, ConnectAndWakeStartTheBackOffAgain)
{
    const std::pair<const char *, std::function<void(PresenceSocket &)>> actions[] = {
        {"connect", [](PresenceSocket &s) { s.connectTo(QStringLiteral("w2")); }},
        {"wake", [](PresenceSocket &s) { s.restartAfterWake(); }},
    };
    for (const auto &[name, action] : actions) {
        SCOPED_TRACE(name);
        const int connectionsBefore = presence().connectionCount();
        presence().refuseNextAuth(4500, 3);
        tokens.gated = true;
        PresenceLog::lines().clear();
        makeSocket();
        socket->connectTo(QStringLiteral("w1"));
        // Each pass lets one attempt through to its refusal: wait for the held token request,
        // release it, then wait for the loss to show as a new wait.
        for (int loss = 1; loss <= 2; ++loss) {
            ASSERT_TRUE(eventually([&] { return tokens.pending() == 1; }));
            tokens.releasePending();
            ASSERT_TRUE(eventually([&] { return waits().size() == loss; }));
        }
        // The third attempt is now held at its token request, with waits of 0.5 and 1 s behind it.
        // An untouched back-off would give 2 s next.
        ASSERT_TRUE(eventually([&] { return tokens.pending() == 1; }));
        action(*socket);
        // One request belongs to the attempt just abandoned, the other to the one that replaced
        // it.
        EXPECT_EQ(tokens.pending(), 2);
        // The gate opens before the release, so that requests made by later attempts are not held
        // as well.
        tokens.gated = false;
        tokens.releasePending();
        ASSERT_TRUE(eventually([&] { return waits().size() == 3; }));
        EXPECT_EQ(waits(), (QList<double> {0.5, 1, 0.5}));
        // Two losses before the action and one after it make three connections, the third using up
        // the last refusal. The abandoned attempt gets its token but must not connect.
        EXPECT_EQ(presence().connectionCount() - connectionsBefore, 3) << "the abandoned attempt opened nothing";
        ASSERT_TRUE(reaches(Status::connected()));
        // One for the first attempt and one after each of the three waits. The action replaces an
        // attempt that was already connecting, so it adds none.
        EXPECT_EQ(PresenceLog::lines().count(QStringLiteral("connecting")), 4)
            << "restarting while connecting is no new status";
        EXPECT_EQ(statuses.count(Status::connecting()), 4);
    }
}

TEST_F(PresenceSocketTest, ThreeTokenRefusalsInARowEndInARefusal)
{
    presence().acceptsToken = [](const QString &) { return false; };
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::refused(kSessionInvalid)));
    // Each entry says whether a renewed token was asked for: not at first, but after each refusal
    // of the token.
    EXPECT_EQ(tokens.requests, (QList<bool> {false, true, true}));
    // Three attempts have two waits between them; the third refusal ends the retries instead of
    // starting another wait.
    EXPECT_EQ(waits(), (QList<double> {0.5, 1}));
    EXPECT_EQ(PresenceLog::lines().count(QStringLiteral("socket closed with code 4001")), 3);
    EXPECT_TRUE(PresenceLog::lines().contains(
        QStringLiteral("refused(reason: \"Your session is no longer valid. Sign in again.\")")));
    letTimePass();
    EXPECT_EQ(presence().connectionCount(), 3);
}

TEST_F(PresenceSocketTest, AuthenticationStartsTheTokenRefusalCountAgain)
{
    int refusals = 2;
    // Starting from 2, the first two calls see 2 and 1 and refuse, and the third sees 0 and
    // accepts.
    presence().acceptsToken = [&refusals](const QString &) { return refusals-- <= 0; };
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));

    presence().acceptsToken = [](const QString &) { return false; };
    presence().closeAll(4001);
    ASSERT_TRUE(reaches(Status::refused(kSessionInvalid)));
    // The close with 4001 is the first refusal of a new count, so two more attempts follow before
    // the end. Had the two early refusals still counted, this close would have been the third and
    // there would be no second pair of waits.
    EXPECT_EQ(waits(), (QList<double> {0.5, 1, 0.5, 1}));
}

TEST_F(PresenceSocketTest, AWakeNeitherForgivesTokenRefusalsNorRestartsARefusal)
{
    presence().acceptsToken = [](const QString &) { return false; };
    tokens.gated = true;
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(eventually([&] { return tokens.pending() == 1; }));
    tokens.releasePending();
    // Both parts are needed: the first refusal has been counted, and the second attempt is held at
    // its token request, which is where the wake has to fall.
    ASSERT_TRUE(eventually([&] { return tokens.pending() == 1 && waits().size() == 1; }));

    socket->restartAfterWake();
    tokens.gated = false;
    tokens.releasePending();
    ASSERT_TRUE(reaches(Status::refused(kSessionInvalid)));
    // The wake starts the back-off again, so the second wait is 0.5 rather than 1 s. The refusal
    // count runs on: one before the wake and two after it make the three that end in a refusal.
    EXPECT_EQ(waits(), (QList<double> {0.5, 0.5}));
    EXPECT_EQ(presence().connectionCount(), 3);

    // Taken after the refusal, so that a wake that tried again would show up as one more token
    // request.
    const qsizetype requests = tokens.requests.size();
    socket->restartAfterWake();
    letTimePass();
    EXPECT_EQ(socket->status(), Status::refused(kSessionInvalid));
    EXPECT_EQ(tokens.requests.size(), requests);
    EXPECT_EQ(presence().connectionCount(), 3);
}

TEST_F(PresenceSocketTest, AccessAndRejectionRefusalsAreNotRetried)
{
    const std::pair<int, QString> cases[] = {
        {4003, QStringLiteral("You do not have access to this workspace.")},
        {4000, QStringLiteral("The server rejected the connection request.")},
    };
    for (const auto &[code, reason] : cases) {
        SCOPED_TRACE(code);
        const int connectionsBefore = presence().connectionCount();
        presence().refuseNextAuth(code);
        makeSocket();
        socket->connectTo(QStringLiteral("w1"));
        ASSERT_TRUE(reaches(Status::refused(reason)));
        letTimePass();
        // The service serves both cases, so each looks at the difference: one connection and no
        // second attempt in ten minutes.
        EXPECT_EQ(presence().connectionCount() - connectionsBefore, 1);
        EXPECT_TRUE(waits().isEmpty());
    }
}

TEST_F(PresenceSocketTest, ConnectingAfterARefusalTriesAgainWithTheRoom)
{
    presence().refuseNextAuth(4003);
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    // The room is entered while the first attempt is still under way. It has to survive the
    // refusal, as nothing enters it again later.
    socket->enter(QStringLiteral("r1"));
    ASSERT_TRUE(reaches(Status::refused(QStringLiteral("You do not have access to this workspace."))));
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    ASSERT_TRUE(eventually([&] { return presence().framesNamed(QStringLiteral("enter")).size() == 1; }));
    // The enter comes on the second connection; the first was refused before it was authenticated,
    // so nothing was entered there.
    EXPECT_EQ(presence().framesNamed(QStringLiteral("enter")).first().connection, 1);
}

TEST_F(PresenceSocketTest, PingsEveryTwentySecondsWhileAuthenticated)
{
    const auto interval = inSeconds(PresenceSocket::kPingIntervalSeconds);
    const auto pingCount = [&] { return presence().framesNamed(QStringLiteral("ping")).size(); };
    presence().sendsSnapshotOnAuth = false;
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(eventually([&] { return presence().frames().size() == 1; }));
    // As long as the attempt's deadline lets an unauthenticated connection live.
    letTimePass(inSeconds(PresenceSocket::kAttemptDeadlineSeconds) - 1ms);
    EXPECT_EQ(pingCount(), 0) << "no ping before authentication";

    // Nearly a whole deadline has passed since the connection opened. That no ping comes for
    // almost another interval shows that the interval is measured from authentication.
    presence().broadcast(QStringLiteral("w1"), QStringLiteral("presence"), QJsonObject {});
    ASSERT_TRUE(reaches(Status::connected()));
    letTimePass(interval - 1ms);
    EXPECT_EQ(pingCount(), 0) << "no ping before the interval has passed";
    for (qsizetype pings = 1; pings <= 3; ++pings) {
        // The clock already stands 1 ms short of the first ping, so that one needs a single
        // millisecond and the later ones a whole interval each.
        clock.advance(pings == 1 ? 1ms : interval);
        ASSERT_TRUE(eventually([&] { return pingCount() == pings; }));
    }
    letTimePass(interval - 1ms);
    EXPECT_EQ(pingCount(), 3) << "one ping per interval";
    for (const FakePresenceFrame &ping : presence().framesNamed(QStringLiteral("ping"))) {
        EXPECT_EQ(ping.data, QJsonObject {});
        EXPECT_TRUE(ping.authenticated);
    }

    // The refusal is set up before the close, so that the reconnect which follows ends for good. A
    // new authenticated connection would rightly send pings of its own and spoil the count.
    presence().refuseNextAuth(4003);
    presence().closeAll(4500);
    ASSERT_TRUE(reaches(Status::refused(QStringLiteral("You do not have access to this workspace."))));
    const qsizetype pings = pingCount();
    letTimePass(3 * interval);
    EXPECT_EQ(pingCount(), pings) << "no ping after a close";
}

TEST_F(PresenceSocketTest, TeardownClosesWith1001AndEndsQuietly)
{
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    PresenceLog::lines().clear();
    socket->teardown();
    ASSERT_TRUE(eventually([&] { return presence().clientCloseCodes() == QList<int> {1001}; }));
    // Ten minutes is longer than any step of the back-off, so a reconnect still planned would show
    // in the connection count below.
    letTimePass();
    EXPECT_EQ(socket->status(), Status::connected()) << "teardown alone changes no status";
    EXPECT_TRUE(PresenceLog::lines().isEmpty());
    EXPECT_EQ(presence().connectionCount(), 1);
    EXPECT_TRUE(presence().framesNamed(QStringLiteral("ping")).isEmpty());
}

TEST_F(PresenceSocketTest, AnAttemptAbandonedDuringItsTokenRequestEndsSilently)
{
    tokens.gated = true;
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(eventually([&] { return tokens.pending() == 1; }));
    // The token arrives after the teardown. The attempt has to notice that it was abandoned, open
    // nothing and report nothing, so connecting stays the one status.
    socket->teardown();
    tokens.releasePending();
    letTimePass();
    EXPECT_EQ(presence().connectionCount(), 0);
    EXPECT_EQ(statuses, QList<Status> {Status::connecting()});

    socket->connectTo(QStringLiteral("w2"));
    ASSERT_TRUE(eventually([&] { return tokens.pending() == 1; }));
    // This time the socket itself is gone when the request resumes, so the attempt must end
    // without using it.
    socket.reset();
    tokens.releasePending();
    letTimePass();
    EXPECT_EQ(presence().connectionCount(), 0);
}

TEST_F(PresenceSocketTest, StopForgetsTheWorkspaceSoNothingReconnects)
{
    makeSocket();
    // A room can be entered before there is a workspace; it is set here so that stop has something
    // to forget.
    socket->enter(QStringLiteral("r1"));
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    presence().closeAll(4500);
    ASSERT_TRUE(eventually([&] { return !waits().isEmpty(); }));
    socket->stop();
    EXPECT_EQ(socket->status(), Status::idle());
    EXPECT_FALSE(socket->workspaceId().has_value());
    EXPECT_FALSE(socket->enteredRoomId().has_value());
    // A wake restarts an attempt for a workspace that is still held. After stop there is none, so
    // the status stays idle and nothing connects.
    socket->restartAfterWake();
    letTimePass();
    EXPECT_EQ(socket->status(), Status::idle());
    EXPECT_EQ(presence().connectionCount(), 1);
    EXPECT_EQ(presence().openConnectionCount(), 0);
}

TEST_F(PresenceSocketTest, TokenFailuresAreRetriedAndKeepTheRefreshRequest)
{
    int calls = 0;
    tokens.answer = [&calls](bool) {
        // The second request fails as if there were no network. That attempt never gets to a
        // connection, which is why four requests go with three connections.
        if (++calls == 2) {
            throw std::runtime_error("offline");
        }
        return QStringLiteral("alice");
    };
    presence().refuseNextAuth(4001);
    presence().refuseNextAuth(FakePresenceServer::kDrop);
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    // The refused token makes the second request ask for a renewed one. That request fails, so the
    // third asks again. Once it has delivered, the dropped connection is no reason to renew, and
    // the fourth asks for an ordinary token.
    EXPECT_EQ(tokens.requests, (QList<bool> {false, true, true, false}));
    EXPECT_EQ(waits(), (QList<double> {0.5, 1, 2}));
    EXPECT_TRUE(PresenceLog::lines().contains(QStringLiteral("no access token (offline)")));
    EXPECT_EQ(presence().connectionCount(), 3);
}

TEST_F(PresenceSocketTest, AddressesThatCannotCarryTheTokenAreRefused)
{
    // The first has no socket address at all. The second has one, but would carry the token
    // unencrypted to another machine.
    const char *const bases[] = {"file:///tmp/api", "http://presence.example.com/api"};
    for (const char *base : bases) {
        SCOPED_TRACE(base);
        tokens.requests.clear();
        makeSocket(QUrl(QString::fromUtf8(base)));
        socket->connectTo(QStringLiteral("w1"));
        ASSERT_TRUE(reaches(Status::refused(QStringLiteral("Malformed presence URL"))));
        letTimePass();
        // A token is asked for once even though the address is then refused; a retry would ask a
        // second time.
        EXPECT_EQ(tokens.requests.size(), 1) << "no retry";
    }
    EXPECT_TRUE(PresenceLog::lines().contains(
        QStringLiteral("refusing an unencrypted presence connection to another machine")));
}

TEST_F(PresenceSocketTest, FramesWithoutAnEventAreDroppedAndBinaryFramesReadLikeText)
{
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    // Removes the snapshot that came with the connection, so that the list holds what the raw
    // frames below bring.
    received.clear();
    presence().sendRaw("not json");
    presence().sendRaw("[1,2]");
    presence().sendRaw(R"({"data":{}})");
    presence().sendRaw(R"({"event":7,"data":{}})");
    // Sent as a binary frame and last of the five: once it has arrived, the four before it have
    // been dealt with and dropped.
    presence().sendRaw(R"({"event":"room:lock","data":{"roomId":"r1","locked":true}})", true);
    ASSERT_TRUE(eventually([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received,
              (QList<QPair<QString, QJsonValue>> {
                  {QStringLiteral("room:lock"),
                   QJsonObject {{QStringLiteral("roomId"), QStringLiteral("r1")}, {QStringLiteral("locked"), true}}}}));
    EXPECT_EQ(socket->status(), Status::connected());
    EXPECT_EQ(presence().connectionCount(), 1);
}

// The service's largest frames (a big workspace's snapshot) are a few MiB;
// anything past the cap is dropped, said in the log and the channel built anew,
// text and binary alike.
TEST_F(PresenceSocketTest, AMessageOverTheCapIsRefusedAndTheChannelReconnects)
{
    // Pads a readable lock event to exactly the given number of bytes, so that size alone
    // separates the message that is read from the ones that are refused. The number has to be
    // larger than the head and tail together.
    const auto lockFrame = [](qsizetype bytes) {
        const QByteArray head = R"({"event":"room:lock","data":{"roomId":"r1","locked":true,"pad":")";
        const QByteArray tail = R"("}})";
        return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
    };
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    received.clear();
    // Exactly at the cap, which is still allowed; the messages below are one byte longer.
    presence().sendRaw(lockFrame(PresenceSocket::kLargestMessageBytes), true);
    ASSERT_TRUE(eventually([&] { return received.size() == 1; })) << "a message at the cap is read";

    int connections = presence().connectionCount();
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        received.clear();
        log.lines().clear();
        presence().sendRaw(lockFrame(PresenceSocket::kLargestMessageBytes + 1), binary);
        ASSERT_TRUE(eventually([&] { return presence().connectionCount() == connections + 1; }));
        ASSERT_TRUE(reaches(Status::connected()));
        // The new connection brings a snapshot of its own, so the list is not empty; what must be
        // missing is the lock event.
        EXPECT_TRUE(std::none_of(received.cbegin(), received.cend(),
                                 [](const auto &frame) { return frame.first == QStringLiteral("room:lock"); }));
        EXPECT_EQ(log.lines().filter(QStringLiteral("over 16 MiB")).size(), 1) << log.lines().join('\n').toStdString();
        // Each refused message costs one connection, so the second pass counts from the new total.
        connections = presence().connectionCount();
    }
}

// A workspace that has outgrown the cap is sent too large on every
// connection, after the snapshot that authenticates it: the channel is made
// again ever more rarely rather than once a second, says why it waits, and
// starts its back-off again only after a connection that ended well.
TEST_F(PresenceSocketTest, AWorkspaceThatOutgrewTheCapIsConnectedToEverMoreRarely)
{
    // The snapshot grows past the cap once it names the user, who enters a
    // room as soon as the channel is authenticated.
    const QJsonObject tooLarge {
        {QStringLiteral("name"), QString(PresenceSocket::kLargestMessageBytes, QLatin1Char('x'))}};
    presence().setPerson(QStringLiteral("alice"), tooLarge);
    makeSocket();
    socket->connectTo(kWorkspace);
    socket->enter(QStringLiteral("r1"));

    // Each connection carries a frame of 16 MiB, which takes seconds in the
    // sanitised build on a machine whose cores are all busy.
    const auto nextWait = [&](qsizetype &seen) {
        const bool waits = runUntil(
            [&] { return statuses.size() > seen && socket->status().kind == Status::Kind::waitingToReconnect; },
            std::chrono::seconds(60));
        seen = statuses.size();
        return waits;
    };
    // Every wait passes on the virtual clock until half a minute has gone.
    const std::chrono::milliseconds window = std::chrono::seconds(30);
    std::chrono::milliseconds elapsed {0};
    qsizetype seen = 0;
    constexpr int kFewConnections = 6;
    // The bound of twelve connections ends the loop even if the waits never grow, and the check
    // after it then fails.
    while (presence().connectionCount() <= 2 * kFewConnections) {
        ASSERT_TRUE(nextWait(seen)) << presence().connectionCount();
        EXPECT_EQ(socket->status().cause, Status::Cause::messageTooLarge);
        const std::chrono::milliseconds wait = inSeconds(socket->status().afterSeconds);
        // A wait that would go past the window is left running, so the socket is still waiting
        // when the loop ends. The reconnect further down relies on that.
        if (elapsed + wait > window) {
            break;
        }
        elapsed += wait;
        clock.advance(wait);
    }
    // With waits that double from 0.5 s, the first five take 0.5 + 1 + 2 + 4 + 8 = 15.5 s. The
    // sixth, of 16 s, would end at 31.5 s, so six connections fit into the window.
    EXPECT_LE(presence().connectionCount(), kFewConnections) << "connections within 30 s";
    EXPECT_EQ(tokens.requests.size(), presence().connectionCount());
    EXPECT_EQ(presence().framesNamed(QStringLiteral("enter")).size(), presence().connectionCount())
        << "every connection was authenticated before the message that was too large";

    // The snapshot fits under the cap again from the next connection on.
    presence().setPerson(QStringLiteral("alice"), QJsonObject {{QStringLiteral("name"), QStringLiteral("Alice")}});
    const int connections = presence().connectionCount();
    clock.advance(inSeconds(socket->status().afterSeconds));
    // The free function passes no reconnect waits, so a further loss would leave the room empty
    // and fail here. Seeing the user in the room shows that the connection was authenticated and
    // the remembered room entered.
    ASSERT_TRUE(::eventually([&] {
        return presence().occupancy(kWorkspace).value(QStringLiteral("r1")) == QStringList {QStringLiteral("alice")};
    }));
    EXPECT_EQ(presence().connectionCount(), connections + 1);
    presence().closeAll(FakePresenceServer::kDrop);
    ASSERT_TRUE(nextWait(seen));
    EXPECT_EQ(socket->status(), Status::waitingToReconnect(0.5)) << "a connection that ended well resets the back-off";
}

} // namespace

// The service sends the whole snapshot on every change: under a burst, the
// snapshots that reach the GUI thread are some of them, in order, the newest
// last, and every event comes after the very snapshot the service sent before
// it.
TEST_F(PresenceSocketTest, ABurstArrivesInOrderWithOnlyMootSnapshotsLeftOut)
{
    makeSocket();
    socket->connectTo(QStringLiteral("w1"));
    ASSERT_TRUE(reaches(Status::connected()));
    QStringList seen;
    bool allOnThisThread = true;
    // A second listener beside the fixture's. Without a receiver object it runs directly on the
    // thread that emits, so the thread it sees is the one on which frames are delivered.
    QObject::connect(socket.get(), &PresenceSocket::frameArrived, [&](const PresenceFrame &frame) {
        allOnThisThread = allOnThisThread && QThread::currentThread() == qApp->thread();
        // A snapshot is noted by its one room and anything else by its event's name. A snapshot
        // without rooms is noted as "presence", which the order check at the end passes over.
        const bool namesARoom = frame.snapshot && !frame.snapshot->rooms.isEmpty();
        seen.append(namesARoom ? frame.snapshot->rooms.firstKey() : frame.event);
    });
    // Each snapshot names a single room whose number rises with every one sent, so the order of
    // arrival can be read from the names.
    const auto snapshot = [](int room) {
        return QStringLiteral(R"({"data":{"rooms":{"r%1":["u1"]},"people":{}},"event":"presence"})").arg(room).toUtf8();
    };
    for (int room = 0; room < 50; ++room) {
        presence().sendRaw(snapshot(room));
        // Goes out right after the snapshot for r20, which therefore must not be left out, however
        // many before it are.
        if (room == 20) {
            presence().sendRaw(R"({"event":"room:lock","data":{"roomId":"r1","locked":true}})");
        }
    }
    presence().sendRaw(R"({"event":"chat:cleared","data":{"roomId":"r1"}})");
    // This event is sent last, so once it is here every snapshot has either been delivered or left
    // out.
    ASSERT_TRUE(eventually([&] { return seen.contains(QStringLiteral("chat:cleared")); }));

    EXPECT_TRUE(allOnThisThread);
    const qsizetype lock = seen.indexOf(QStringLiteral("room:lock"));
    // Fatal, because the entry before the lock is read next: without a lock, or with the lock in
    // first place, there would be none.
    ASSERT_GE(lock, 1);
    EXPECT_EQ(seen.at(lock - 1), QStringLiteral("r20"));
    // The closing event also keeps the snapshot before it, so the newest one is delivered whatever
    // happened to the rest.
    EXPECT_EQ(seen.at(seen.size() - 2), QStringLiteral("r49"));
    EXPECT_EQ(seen.last(), QStringLiteral("chat:cleared"));
    EXPECT_EQ(seen.count(QStringLiteral("room:lock")), 1);
    int previous = -1;
    for (const QString &entry : seen) {
        // The lock event's name begins with the same letter as the rooms and has to be kept out.
        // For the rest, strictly rising numbers rule out both a wrong order and a repeat, while
        // gaps are allowed.
        if (entry.startsWith(u'r') && entry != QStringLiteral("room:lock")) {
            const int room = entry.mid(1).toInt();
            EXPECT_GT(room, previous) << qPrintable(seen.join(u' '));
            previous = room;
        }
    }
}
