/*
 * Runs a NotificationCentre against a fake notification server on the session bus and checks both
 * directions of the traffic. Going out, a test awaits a call on the centre and then reads what the
 * server recorded: title, body, actions and the id it replaces. Coming back, a click or dismissal
 * travels as a bus signal, so the event loop has to run before its effect can be checked. Chat is
 * also held back by a spacing measured on a hand-moved clock, so time passes for the centre when a
 * test advances it.
 */
#include "shell/NotificationCentre.h"

#include "shell/DesktopNotificationPermission.h"

#include "foundation/Localization.h"
#include "shell/FakeNotificationServer.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

ChatMessage chat(const QString &id, const QString &body)
{
    ChatMessage message;
    message.id = id;
    message.body = body;
    return message;
}

// Session and service together identify an export, which decides whether a later summary replaces
// an earlier one. Leaving out the address makes a click fall back to the transcripts.
PresenceEvents::SummaryExported summary(const QString &session, const QString &service, std::optional<QString> roomName,
                                        std::optional<QString> title, std::optional<QString> url = std::nullopt)
{
    return PresenceEvents::SummaryExported {session, service, std::move(roomName), std::move(title), std::move(url)};
}

// Runs on a private session bus (dbus-run-session), with our own server.
class NotificationCentreTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so a missing bus is reported once
    // instead of as a row of odd mismatches. The centre is a member and so already exists when the
    // server is made: it has to cope with a server that appears after it. The callbacks record
    // what they were asked to open, so no browser or window is involved.
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        server = std::make_unique<FakeNotificationServer>();
        ASSERT_TRUE(server->isRegistered());
        centre.openURL = [this](const QUrl &url) { opened.append(url); };
        centre.onOpenTranscripts = [this](const QString &workspaceId) { transcripts.append(workspaceId); };
        centre.onOpenChat = [this] { ++chatsOpened; };
    }

    // Needs at least one recorded notification and a living server, so it must not be called after
    // server.reset().
    const FakeNotificationServer::Shown &last() const { return server->shown().constLast(); }

    // Clicks reach the centre as a bus signal.
    void click(uint id, const QString &action = QStringLiteral("default"))
    {
        // The wait is a fixed time rather than a condition because some clicks are expected to do
        // nothing, and there is then no change to wait for.
        server->click(id, action);
        QTest::qWait(100);
    }

    // The centre is initialised from l and time, and members are initialised in the order of
    // declaration, so both must stay above it. The same order makes them outlive the centre on
    // destruction.
    Localization l {AppLanguage::en};
    std::unique_ptr<FakeNotificationServer> server;
    ManualClock time;
    NotificationCentre centre {QDBusConnection::sessionBus(), l, nullptr, time.clock()};
    QList<QUrl> opened;
    QStringList transcripts;
    int chatsOpened = 0;
};

} // namespace

TEST_F(NotificationCentreTest, ASummaryIsTitledWithItsServiceAndReplacesTheSameExport)
{
    // Room and title are joined with a middle dot, and the service's lower-case name is
    // capitalised for the title. Replacing id 0 is how the notification protocol asks for a new
    // notification.
    await(centre.summaryExported(summary("s1", "slack", QStringLiteral("Design"), QStringLiteral("Weekly")), "w1"));
    ASSERT_EQ(server->shown().size(), 1);
    EXPECT_EQ(last().summary, QStringLiteral("Summary sent to Slack"));
    EXPECT_EQ(last().body, QStringLiteral("Design · Weekly"));
    EXPECT_EQ(last().replacesId, 0u);
    EXPECT_EQ(last().actions.value(0), QStringLiteral("default"));
    EXPECT_EQ(last().hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    const uint first = last().id;

    // The room is gone but session and service are unchanged, so this still counts as the same
    // export. With one part missing the body is the other alone, without a separator.
    await(centre.summaryExported(summary("s1", "slack", std::nullopt, QStringLiteral("Weekly")), "w1"));
    EXPECT_EQ(last().replacesId, first);
    EXPECT_EQ(last().body, QStringLiteral("Weekly"));

    // Another service in the same session is another export and gets its own notification. Each
    // word of the service name is put into title case, so "NOTION hub" becomes "Notion Hub".
    await(centre.summaryExported(summary("s1", "NOTION hub", std::nullopt, std::nullopt), "w1"));
    EXPECT_EQ(last().replacesId, 0u);
    EXPECT_EQ(last().summary, QStringLiteral("Summary sent to Notion Hub"));
    EXPECT_EQ(last().body, QString());

    // Once dismissed, the next one for that export is shown afresh.
    server->dismiss(first);
    // The dismissal must reach the centre before the next summary is sent; otherwise the centre
    // would still ask to replace the first id.
    QTest::qWait(100);
    await(centre.summaryExported(summary("s1", "slack", std::nullopt, std::nullopt), "w1"));
    EXPECT_EQ(last().replacesId, 0u);
}

TEST_F(NotificationCentreTest, ChatFromOthersIsEscapedForAServerThatReadsMarkup)
{
    // Sender and message are escaped, while the line break the centre puts between them stays as
    // it is. Quotes are escaped too, so the text cannot end an attribute.
    await(centre.chatMessage(chat("m1", "<a href=\"x\">hi</a> & bye"), "<b>Eve</b>", "r1",
                             QStringLiteral("<i>Lobby</i>")));
    // Plain text by the protocol, but some servers read markup in the title as well.
    EXPECT_EQ(last().summary, QStringLiteral("&lt;i&gt;Lobby&lt;/i&gt;"));
    EXPECT_EQ(last().body,
              QStringLiteral("&lt;b&gt;Eve&lt;/b&gt;\n&lt;a href=&quot;x&quot;&gt;hi&lt;/a&gt; &amp; bye"));

    // Without a room name the title falls back to the application's name. The room id differs from
    // the message before, so nothing is replaced and no spacing has to pass first, although the
    // clock has not moved.
    await(centre.chatMessage(chat("m2", "plain"), "Ann", "r2", std::nullopt));
    EXPECT_EQ(last().summary, QStringLiteral("Plendix"));
    EXPECT_EQ(last().replacesId, 0u);
}

// Names, rooms and messages as anyone may write them: colour emoji, a family
// sequence and a flag, CJK, Arabic and Hebrew, combining marks, control
// characters and direction overrides reach the desktop as they were written.
TEST_F(NotificationCentreTest, ChatInAnyScriptReachesTheServerAsItWasWritten)
{
    // Leaving out "body-markup" turns escaping off, so the strings can be compared exactly as they
    // went in.
    server->capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    const QString room = QStringLiteral("☕ コーヒー · קפה · قهوة 🇮🇹");
    const QString sender = QStringLiteral("👩‍👩‍👧 Family 🇯🇵 \u202Eevil\u202C");
    const QString body = QStringLiteral("مرحبا 👋 שלום 你好 Z\u0335\u0322a\u0337l\u0336g\u0338o e\u0301 bell\a tab\t "
                                        "esc\x1b[31m \u2066isolated\u2069");
    await(centre.chatMessage(chat("m1", body), sender, "r1", room));
    ASSERT_EQ(server->shown().size(), 1);
    EXPECT_EQ(last().summary, room);
    // The centre may add just the line break between sender and message: no normalising, trimming
    // or stripping of control characters.
    EXPECT_EQ(last().body, sender + QLatin1Char('\n') + body);
}

// Anyone in the call can send hundreds of messages a second: the room's one
// notification is replaced, and shown anew at most once a spacing, with the
// newest message.
TEST_F(NotificationCentreTest, AFloodOfChatShowsOneNotificationPerRoomAtMostOncePerSpacing)
{
    // The clock stands still through the loop, so the 200 messages fall within one spacing. The
    // first, "spam 0", is shown at once; the others wait, each taking the place of the one before,
    // until "spam 199" is left.
    for (int i = 0; i < 200; ++i) {
        await(centre.chatMessage(chat(QStringLiteral("m%1").arg(i), QStringLiteral("spam %1").arg(i)), "Eve", "r1",
                                 QStringLiteral("Lobby")));
    }
    ASSERT_EQ(server->shown().size(), 1);
    const uint shownId = last().id;

    // Moving the clock makes the waiting message due, but it is posted from the event loop, hence
    // the wait for the second entry instead of an immediate check.
    time.advance(NotificationCentre::kChatSpacing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->shown().size() == 2; }));
    EXPECT_EQ(last().body, QStringLiteral("Eve\nspam 199")) << "the newest waited";
    EXPECT_EQ(last().replacesId, shownId) << "one notification for the room";

    // A second spacing passes with nothing waiting, which must not post the last message again. It
    // also leaves the room free, so the message after it is shown at once as the third entry and
    // still replaces the same notification.
    time.advance(NotificationCentre::kChatSpacing);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(server->shown().size(), 2) << "nothing else waited";
    await(centre.chatMessage(chat("n1", "after a quiet while"), "Ann", "r1", QStringLiteral("Lobby")));
    EXPECT_EQ(server->shown().size(), 3);
    EXPECT_EQ(last().replacesId, shownId);

    // Room r1 has just shown a message and the clock has not moved since. That r2 is shown at once
    // proves the spacing is counted for each room apart.
    await(centre.chatMessage(chat("o1", "another room"), "Ann", "r2", QStringLiteral("Design")));
    EXPECT_EQ(server->shown().size(), 4) << "another room has its own";
    EXPECT_EQ(last().replacesId, 0u);
}

TEST_F(NotificationCentreTest, AServerWithoutMarkupGetsTheTextAsItIsUntilItIsReplacedByOneWithMarkup)
{
    server->capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    // Angle brackets and ampersands must arrive untouched here: a server that does not read markup
    // would show "&lt;" to the user letter by letter.
    await(centre.chatMessage(chat("m1", "1 < 2 & 3 > 2"), "Ann", "r1", QStringLiteral("<Lobby>")));
    EXPECT_EQ(last().summary, QStringLiteral("<Lobby>"));
    EXPECT_EQ(last().body, QStringLiteral("Ann\n1 < 2 & 3 > 2"));

    // The same centre must notice the new capability, so an answer got earlier may not be kept for
    // good. The next message goes to another room, r2, because in r1 it would wait for the
    // spacing.
    server->capabilities.append(QStringLiteral("body-markup"));
    await(centre.chatMessage(chat("m2", "<img src=\"https://tracker.example/\">"), "Ann", "r2",
                             QStringLiteral("<Lobby>")));
    EXPECT_EQ(last().summary, QStringLiteral("&lt;Lobby&gt;"));
    EXPECT_EQ(last().body, QStringLiteral("Ann\n&lt;img src=&quot;https://tracker.example/&quot;&gt;"));
}

TEST_F(NotificationCentreTest, AStagedUpdateIsToldOnceAndItsClickAsksForTheRestart)
{
    int restarts = 0;
    centre.onRestartToUpdate = [&restarts] { ++restarts; };
    await(centre.updateReady(QStringLiteral("2.0.0")));
    // No time passes between the two, yet both are posted: the spacing that holds back chat does
    // not apply to updates. The body names the newer version.
    await(centre.updateReady(QStringLiteral("2.1.0")));
    ASSERT_EQ(server->shown().size(), 2);
    EXPECT_EQ(last().replacesId, server->shown().first().id) << "the later replaces the earlier";
    EXPECT_EQ(last().summary, QStringLiteral("Plendix"));
    EXPECT_EQ(last().body, QStringLiteral("Plendix 2.1.0 is ready. Restart Plendix to update."));
    EXPECT_EQ(restarts, 0);
    // The click goes to the second notification, after a check that showing it alone has not asked
    // for a restart.
    click(last().id);
    EXPECT_EQ(restarts, 1);
}

TEST_F(NotificationCentreTest, CallKeysHeldElsewhereAreNamed)
{
    // The keys are listed in the order given, separated by a comma and a space, within one
    // notification for the whole list.
    await(centre.callKeysHeldElsewhere({QStringLiteral("Super+Shift+M"), QStringLiteral("Super+Shift+L")}));
    ASSERT_EQ(server->shown().size(), 1);
    EXPECT_EQ(last().summary, QStringLiteral("Plendix"));
    EXPECT_EQ(last().body,
              QStringLiteral("Another program holds the call keys Super+Shift+M, Super+Shift+L (another "
                             "Plendix, perhaps). They work here as soon as it lets them go; until then, "
                             "use the buttons of the call."));
}

TEST_F(NotificationCentreTest, ClicksOpenTheChatTheSummaryAddressOrTheTranscripts)
{
    await(centre.chatMessage(chat("m1", "hi"), "Ann", "r1", std::nullopt));
    const uint chatId = last().id;
    // Two clicks that must do nothing: an action other than "default" on a known notification, and
    // the default action on an id that belongs to no notification the centre has shown. The id has
    // to stay known after the ignored action, since the real click follows.
    click(chatId, QStringLiteral("other"));
    click(chatId + 100);
    EXPECT_EQ(chatsOpened, 0);
    click(chatId);
    EXPECT_EQ(chatsOpened, 1);

    // An address is opened if it is https, or http to this computer. For the rest, and for a
    // summary without an address, the click must still lead somewhere, so the transcripts of the
    // summary's workspace are opened instead.
    const struct
    {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://notion.so/summary/1", true}, {"http://127.0.0.1:8080/summary", true}, {"", false},
        {"http://notion.so/summary/1", false}, {"file:///etc/passwd", false},           {"javascript:alert(1)", false},
    };
    int session = 0;
    // Each round takes a new session number, so its summary is an export of its own and not a
    // replacement of the previous one. The records are cleared first, so what they hold afterwards
    // comes from this round's click.
    for (const auto &entry : cases) {
        opened.clear();
        transcripts.clear();
        const QString address = QString::fromLatin1(entry.url);
        await(centre.summaryExported(summary(QString::number(++session), "slack", std::nullopt, std::nullopt,
                                             address.isEmpty() ? std::nullopt : std::optional(address)),
                                     "w1"));
        click(last().id);
        if (entry.opens) {
            EXPECT_EQ(opened, QList<QUrl> {QUrl(address)}) << entry.url;
            EXPECT_TRUE(transcripts.isEmpty()) << entry.url;
        } else {
            EXPECT_TRUE(opened.isEmpty()) << entry.url;
            EXPECT_EQ(transcripts, QStringList {QStringLiteral("w1")}) << entry.url;
        }
    }
}

// What the settings card shows is what the server answers, and there is no
// desktop setting to send the user to.
TEST_F(NotificationCentreTest, ThePermissionNamesTheServerThatAnswersAndOffersNoSettings)
{
    // The permission object works through the centre, so it reports on the same server. Each of
    // its two requests returns a function, which is called to get the work to await; that explains
    // the double parentheses.
    const std::unique_ptr<NotificationPermission> permission = makeDesktopNotificationPermission(centre);
    EXPECT_FALSE(permission->canOpenSystemSettings());
    using Answer = NotificationPermission::Answer;
    const Answer granted {NotificationPermission::Status::authorized, QStringLiteral("fake 1")};
    EXPECT_EQ(await(permission->readStatus()()), granted);
    EXPECT_EQ(await(permission->requestAuthorization()()), granted);
    // Destroying the fake leaves nobody to answer on the bus. The status turns to denied and the
    // server's name becomes empty, so an earlier answer must not be remembered.
    server.reset();
    EXPECT_EQ(await(permission->readStatus()()), (Answer {NotificationPermission::Status::denied, {}}));
}

TEST_F(NotificationCentreTest, PermissionIsGivenWhileAServerAnswers)
{
    EXPECT_EQ(await(centre.authorizationStatus()), NotificationCentre::AuthorizationStatus::authorized);
    // There is no result to check: the request just has to finish while a server is there.
    await(centre.requestAuthorizationOnce());
    server.reset();
    EXPECT_EQ(await(centre.authorizationStatus()), NotificationCentre::AuthorizationStatus::denied);
    // Nothing to post to: nothing happens.
    await(centre.chatMessage(chat("m1", "hi"), "Ann", "r1", std::nullopt));
}
