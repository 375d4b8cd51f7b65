/*
 * Runs chat, raised hands, reactions and typing notices between the call engines of Ada and Bo,
 * with a watcher in the room noting what crosses it. Messages go through a fake service, which can
 * be scripted to refuse or answer late, and then over an in-process media hub. Tests wait for an
 * expected arrival, and let the loop settle before they check that something did not arrive.
 * Reactions and typing notices are timed by the manual clock, the late answers by a delay in the
 * fake response.
 */
#include "call/CallWithWatcher.h"
#include "service/APIError.h"
#include "support/LoopbackMediaToken.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace std::chrono_literals;
using FakeRoutes::refuse;

class CallChat : public CallWithWatcher
{
protected:
    void SetUp() override
    {
        CallWithWatcher::SetUp();
        // A failed assertion in the base SetUp() returns from that function alone, so without this
        // check the lines below could use engines that were never set up.
        if (HasFatalFailure()) {
            return;
        }
        // Ada counts as not reading, so an unread count of zero in these tests can't be put down
        // to an open chat.
        ada().chat()->setReading(false);
        bo->chat()->onUnread = [this](const ChatMessage &message) { boAnnounced.append(message.body); };
    }

    QString messagesPath() const { return QStringLiteral("/rooms/%1/messages").arg(roomId); }

    void fromWatcher(const QByteArray &payload, const QString &topic)
    {
        CallWithWatcher::fromWatcher(payload, topic, true);
    }

    int handsHeard(bool raised) const
    {
        // Presence messages travel on the empty topic. Filtering by it first keeps chat payloads
        // out of the count, and comparing with hand(raised) separates raising from lowering.
        return static_cast<int>(std::count_if(heard.cbegin(), heard.cend(), [raised](const MediaDataMessage &m) {
            return m.topic.isEmpty() && PresencePayload::decode(m.payload) == PresencePayload::hand(raised);
        }));
    }

    QStringList boAnnounced;
};

TEST_F(CallChat, AMessageArrivingOverTheCallAndOverPresenceCountsOnce)
{
    // The spaces and the line break around the text are there to be trimmed: "hello Bo" is what
    // has to be stored and sent.
    await(ada().messages()->sendMessage(QStringLiteral("  hello Bo \n")));
    ASSERT_EQ(ada().chat()->messages().size(), 1);
    const ChatMessage sent = ada().chat()->messages().at(0);
    EXPECT_EQ(sent.body, "hello Bo");
    EXPECT_EQ(ada().chat()->unreadCount(), 0);

    ASSERT_TRUE(waitUntil([&] { return bo->chat()->messages().size() == 1; }));
    // This copy has the same id as the one that came over the call, so it must not add a message,
    // raise the unread count to 2 or announce it again.
    bo->chat()->append(sent, false); // the presence channel's copy
    EXPECT_EQ(bo->chat()->messages().size(), 1);
    EXPECT_EQ(bo->chat()->messages().at(0).authorIdentity, adaId);
    EXPECT_EQ(bo->chat()->unreadCount(), 1);
    EXPECT_EQ(boAnnounced, QStringList {"hello Bo"});
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.at(0).topic, "chat");
    EXPECT_TRUE(heard.at(0).reliable);
}

TEST_F(CallChat, AFailedSendReachesTheCallerAndSendsNothing)
{
    // The text of the scripted 500 answer has to come back as the error's message.
    service.script("POST", messagesPath(), refuse(500, QStringLiteral("Chat is down")));
    const APIError error = awaitError<APIError>(ada().messages()->sendMessage(QStringLiteral("lost?")));
    EXPECT_EQ(error.message(), "Chat is down");
    // Gives a message sent in spite of the failure time to arrive, as the empty lists below would
    // otherwise prove little.
    settle();
    EXPECT_TRUE(ada().chat()->messages().isEmpty());
    EXPECT_TRUE(bo->chat()->messages().isEmpty());
    EXPECT_TRUE(heard.isEmpty());
}

// Ada leaves while the service still holds her message or the history of
// the room, and joins another room before the answer comes.
class CallChatAcrossCalls : public CallChat
{
protected:
    void SetUp() override
    {
        CallChat::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        denId = service.workspaceState().addRoom(workspaceId, QStringLiteral("Den"), QStringLiteral("den"), adaId).id;
        // Listens in the Den from before Ada gets there, so anything she carries over from the
        // first room is noted.
        denWatcher = std::make_unique<LoopbackMediaRoom>(&hub);
        await(denWatcher->connectToRoom(LoopbackMediaHub::address(denId),
                                        LoopbackMediaToken {"den-watcher", "Den watcher"}.encoded()));
        QObject::connect(denWatcher.get(), &MediaRoom::dataReceived,
                         [this](const MediaDataMessage &message) { heardInDen.append(message); });
    }

    void TearDown() override
    {
        // The Den's watcher is connected to the hub, so it goes before the base takes its own
        // parts down.
        denWatcher.reset();
        CallChat::TearDown();
    }

    // Runs work until its request is out, then moves Ada to the Den.
    void moveToTheDenWhile(QCoro::Task<> work, const QString &method)
    {
        // Any earlier request with this method would end the wait too soon, so callers clear the
        // recorded requests before they start the work.
        ASSERT_TRUE(waitUntil([&] { return !service.requests(method.toUtf8()).isEmpty(); }));
        await(ada().leave());
        ASSERT_TRUE(await(ada().join(denId)));
        ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
        // Awaited only after the join, so the late answer is handled with Ada already in the other
        // room. The settling afterwards lets a stray message surface.
        await(std::move(work));
        settle();
    }

    // The delay keeps the request open while Ada leaves and joins; an answer given at once would
    // arrive in the old room and test nothing.
    FakeResponse slowly(const QJsonObject &body)
    {
        FakeResponse answer = FakeResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
        answer.delay = 300ms;
        return answer;
    }

    QString denId;
    std::unique_ptr<LoopbackMediaRoom> denWatcher;
    QList<MediaDataMessage> heardInDen;
};

TEST_F(CallChatAcrossCalls, AMessageSentInOneRoomNeverReachesTheNext)
{
    FakeWorkspaceState &state = service.workspaceState();
    // The message is built through the service's own state, so the late answer is one the client
    // would accept had Ada stayed.
    const QJsonObject sent = state.messageJson(state.addMessage(roomId, adaId, QStringLiteral("for the Lab only")));
    service.script("POST", messagesPath(), slowly(sent));
    service.clearRequests();

    moveToTheDenWhile(ada().messages()->sendMessage(QStringLiteral("for the Lab only")), QStringLiteral("POST"));

    // Two ways to leak are checked: showing the message in Ada's new chat, and sending it to those
    // in the Den.
    EXPECT_TRUE(ada().chat()->messages().isEmpty());
    EXPECT_TRUE(heardInDen.isEmpty());
}

TEST_F(CallChatAcrossCalls, HistoryOfOneRoomNeverMergesIntoTheNext)
{
    FakeWorkspaceState &state = service.workspaceState();
    const QJsonObject old = state.messageJson(state.addMessage(roomId, boId, QStringLiteral("Lab talk")));
    // History comes as an object with its messages under "items".
    service.script("GET", messagesPath(), slowly({{QStringLiteral("items"), QJsonArray {old}}}));
    service.clearRequests();

    moveToTheDenWhile(ada().messages()->loadChatHistory(), QStringLiteral("GET"));

    EXPECT_TRUE(ada().chat()->messages().isEmpty());
}

TEST_F(CallChat, BlankTextsSendNothingAndLeftCallsRefuse)
{
    service.clearRequests();
    // Spaces, line breaks and tabs trim down to nothing, so the send ends without an error and
    // without a request.
    await(ada().messages()->sendMessage(QStringLiteral(" \n\t ")));
    EXPECT_EQ(requestsTo(messagesPath()), 0);

    await(ada().leave());
    const APIError error = awaitError<APIError>(ada().messages()->sendMessage(QStringLiteral("anyone?")));
    EXPECT_EQ(error.message(), "Not in a call");
    // Outside a call, loading history returns quietly, whereas sending throws; neither reaches the
    // service.
    await(ada().messages()->loadChatHistory());
    EXPECT_EQ(requestsTo(messagesPath()), 0);
}

TEST_F(CallChat, HistoryLoadsAsReadAndOnlyOnce)
{
    await(bo->messages()->sendMessage(QStringLiteral("one")));
    await(bo->messages()->sendMessage(QStringLiteral("two")));
    ASSERT_TRUE(waitUntil([&] { return ada().chat()->messages().size() == 2; }));
    // Empties Ada's local chat while the service keeps both messages, so what shows up next can
    // come only from the history.
    ada().chat()->setUnreadCount(0);
    ada().chat()->clearHistory();

    await(ada().messages()->loadChatHistory());
    // A second load must not double the list: two messages stay two.
    await(ada().messages()->loadChatHistory());
    ASSERT_EQ(ada().chat()->messages().size(), 2);
    EXPECT_EQ(ada().chat()->messages().at(0).body, "one");
    EXPECT_EQ(ada().chat()->messages().at(0).authorName, QStringLiteral("Bo"));
    EXPECT_EQ(ada().chat()->unreadCount(), 0);
}

// The roster forgets whoever leaves; their messages still say who wrote them,
// in the name they had when they wrote, whatever its script.
TEST_F(CallChat, AMessageKeepsItsAuthorsNameAfterTheAuthorLeaves)
{
    // Mixes a Chinese character, Hebrew, an emoji and a control character. The Hebrew is escaped,
    // so its right-to-left direction doesn't reorder the source line on screen.
    const QString name = QStringLiteral("李 \u05e9\u05dc\u05d5\u05dd 🎉\u0007");
    MediaParticipant guest;
    guest.identity = QStringLiteral("visitor-1");
    guest.name = name;
    hub.joinPuppet(roomId, guest);
    // Four are Ada, Bo, the watcher and the guest. The message is sent only once Ada knows the
    // guest, as it has no author name of its own.
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == 4; }));
    const ChatMessage written {.id = QStringLiteral("m-1"),
                               .authorIdentity = guest.identity,
                               .body = QStringLiteral("bye"),
                               .createdAt = QDateTime::currentDateTimeUtc(),
                               .authorName = std::nullopt,
                               .avatarKey = std::nullopt};
    hub.sendData(roomId, {written.encodedForChannel(), QStringLiteral("chat"), guest.identity, true});
    ASSERT_TRUE(waitUntil([&] { return ada().chat()->messages().size() == 1; }));
    const QString before
        = ada().messages()->authorName(ada().chat()->messages().at(0), QStringLiteral("Someone"), localization);

    hub.leavePuppet(roomId, guest.identity);
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == 3; }));
    EXPECT_EQ(ada().messages()->authorName(ada().chat()->messages().at(0), QStringLiteral("Someone"), localization),
              before);
    // Without this, the comparison above would also hold if both lookups had fallen back to
    // "Someone".
    EXPECT_NE(before, QStringLiteral("Someone"));
    // Only the start is compared, which leaves open how the control character at the end is
    // displayed.
    EXPECT_TRUE(before.startsWith(QStringLiteral("李"))) << before.toStdString();
}

TEST_F(CallChat, APeerCannotHideAnotherParticipantsMessage)
{
    await(ada().messages()->sendMessage(QStringLiteral("real")));
    const ChatMessage sent = ada().chat()->messages().at(0);
    ASSERT_TRUE(waitUntil([&] { return bo->chat()->messages().size() == 1; }));

    // The copy keeps the id and author of Ada's message but is sent by the watcher, so Bo has to
    // keep the text he already holds.
    ChatMessage forged = sent;
    forged.body = QStringLiteral("forged");
    fromWatcher(forged.encodedForChannel(), "chat");
    // The genuine second copy follows, to show that the forged one has neither replaced the first
    // nor made room for another.
    bo->chat()->append(sent, false); // the presence channel's copy
    settle();
    ASSERT_EQ(bo->chat()->messages().size(), 1);
    EXPECT_EQ(bo->chat()->messages().at(0).body, "real");
    EXPECT_EQ(bo->chat()->messages().at(0).authorIdentity, adaId);
}

TEST_F(CallChat, DataMessagesAreReadOnlyOnTheirExactTopicsAndUpToASaneSize)
{
    // A valid hand on the chat topic, on one that differs in case and on a blank one: none may
    // count, since hands belong to the empty topic.
    const QByteArray hand = PresencePayload::hand(true).encoded();
    fromWatcher(hand, "chat");
    fromWatcher(hand, "Chat");
    fromWatcher(hand, " ");
    const ChatMessage chat {"w1", "ignored", "hi", QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt};
    fromWatcher(chat.encodedForChannel(), "CHAT");
    fromWatcher(chat.encodedForChannel(), "");
    ChatMessage huge = chat;
    // A new id, so the message can't be dropped merely as a duplicate of "w1".
    huge.id = QStringLiteral("w2");
    // The body alone is as long as the largest message allowed, so the id, author and time put the
    // encoded message over the limit.
    huge.body = QString(CallMessages::kLargestDataMessage, QLatin1Char('x'));
    fromWatcher(huge.encodedForChannel(), "chat");
    hub.sendData(roomId, MediaDataMessage {hand, {}, {}, false}); // no sender
    settle();
    EXPECT_TRUE(bo->presence()->raisedHands().isEmpty());
    EXPECT_TRUE(bo->chat()->messages().isEmpty());

    // The same payloads now go out on their right topics and are taken, which shows that the topic
    // was what kept them out before.
    fromWatcher(hand, "");
    fromWatcher(chat.encodedForChannel(), "chat");
    ASSERT_TRUE(waitUntil([&] { return !bo->chat()->messages().isEmpty(); }));
    EXPECT_EQ(bo->presence()->raisedHands(), QSet<QString> {"watcher"});
    // The payload names "ignored" as its author, but the sender reported by the room is what
    // counts.
    EXPECT_EQ(bo->chat()->messages().at(0).authorIdentity, "watcher");
}

TEST_F(CallChat, HandsAndReactionsCrossBetweenEngines)
{
    await(ada().messages()->setHandRaised(true));
    EXPECT_TRUE(ada().messages()->isHandRaised());
    ASSERT_TRUE(waitUntil([&] { return bo->presence()->raisedHands().contains(adaId); }));
    // Bo sees Ada's hand in his presence store, while isHandRaised() speaks of his own hand and
    // stays false.
    EXPECT_FALSE(bo->messages()->isHandRaised());

    await(bo->messages()->react(QStringLiteral("🎉")));
    ASSERT_TRUE(waitUntil([&] { return ada().presence()->reactions().value(boId) == "🎉"; }));
    // Needs no wait: Bo's own reaction is in his store as well as in Ada's.
    EXPECT_EQ(bo->presence()->reactions().value(boId), "🎉");
    // Both engines run on the manual clock, so one advance ends the reaction on both sides.
    marks.advance(CallPresenceStore::kReactionLifetime);
    EXPECT_TRUE(ada().presence()->reactions().isEmpty());
    EXPECT_TRUE(bo->presence()->reactions().isEmpty());

    // Text that is no emoji is dropped without an error, and not even the sender sees it.
    await(bo->messages()->react(QStringLiteral("not an emoji")));
    settle();
    EXPECT_TRUE(bo->presence()->reactions().isEmpty());
    EXPECT_TRUE(ada().presence()->reactions().isEmpty());

    await(ada().messages()->setHandRaised(false));
    ASSERT_TRUE(waitUntil([&] { return bo->presence()->raisedHands().isEmpty(); }));
}

TEST_F(CallChat, ARaisedHandIsSentOnceMoreAfterAReconnection)
{
    await(ada().messages()->setHandRaised(true));
    ASSERT_TRUE(waitUntil([&] { return handsHeard(true) == 1; }));
    hub.dropConnection(roomId, adaId);
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::reconnecting; }));
    hub.restoreConnection(roomId, adaId);
    ASSERT_TRUE(waitUntil([&] { return handsHeard(true) == 2; }));
    // The wait ends at the second hand; settling afterwards would reveal a third.
    settle();
    EXPECT_EQ(handsHeard(true), 2);

    await(ada().messages()->setHandRaised(false));
    hub.dropConnection(roomId, adaId);
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::reconnecting; }));
    hub.restoreConnection(roomId, adaId);
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
    settle();
    // The raised count stays at 2 and the lowered one at 1: a lowered hand is sent when it changes
    // and not repeated after a reconnection.
    EXPECT_EQ(handsHeard(true), 2);
    EXPECT_EQ(handsHeard(false), 1);
}

// The hand goes out when it changes; someone who joins afterwards is told of
// it once, as soon as it can hear it, and a lowered hand tells nobody.
TEST_F(CallChat, ARaisedHandIsToldToWhoeverJoinsLater)
{
    await(ada().messages()->setHandRaised(true));
    ASSERT_TRUE(waitUntil([&] { return bo->presence()->raisedHands().contains(adaId); }));
    // Declared before the rooms whose slots append to it, so it is destroyed after them.
    QList<MediaDataMessage> newcomerHeard;
    LoopbackMediaRoom newcomer(&hub);
    QObject::connect(&newcomer, &MediaRoom::dataReceived,
                     [&](const MediaDataMessage &message) { newcomerHeard.append(message); });
    await(newcomer.connectToRoom(LoopbackMediaHub::address(roomId), LoopbackMediaToken {"late", "Late"}.encoded()));
    ASSERT_TRUE(waitUntil([&] { return !newcomerHeard.isEmpty(); }));
    settle();
    ASSERT_EQ(newcomerHeard.size(), 1);
    EXPECT_EQ(newcomerHeard.at(0).senderIdentity, adaId);
    EXPECT_EQ(PresencePayload::decode(newcomerHeard.at(0).payload), PresencePayload::hand(true));

    await(ada().messages()->setHandRaised(false));
    await(newcomer.disconnectFromRoom());
    // Emptied once the first newcomer has left, as that one may have heard the hand go down.
    newcomerHeard.clear();
    LoopbackMediaRoom later(&hub);
    QObject::connect(&later, &MediaRoom::dataReceived,
                     [&](const MediaDataMessage &message) { newcomerHeard.append(message); });
    await(later.connectToRoom(LoopbackMediaHub::address(roomId), LoopbackMediaToken {"later", "Later"}.encoded()));
    // Ada must know of the newcomer before silence means anything. Four are again Ada, Bo, the
    // watcher and the one who just joined.
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == 4; }));
    settle();
    EXPECT_TRUE(newcomerHeard.isEmpty());
}

TEST_F(CallChat, NothingIsSentWithoutACall)
{
    await(ada().leave());
    // Outside a call both calls finish without throwing and leave no trace, not even in Ada's own
    // state.
    await(ada().messages()->setHandRaised(true));
    await(ada().messages()->react(QStringLiteral("👍")));
    settle();
    EXPECT_FALSE(ada().messages()->isHandRaised());
    EXPECT_TRUE(ada().presence()->reactions().isEmpty());
    EXPECT_TRUE(heard.isEmpty());
}

struct TypingCase
{
    const char *name;
    // Times counted from the first notice, not from the change before.
    QList<std::chrono::milliseconds> changesAfterNotice;
    int notices;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const TypingCase &param, std::ostream *out)
{
    *out << param.name;
}

class CallChatTyping : public CallFixture, public ::testing::WithParamInterface<TypingCase>
{
};

TEST_P(CallChatTyping, TellsOthersAtMostOnceEveryThreeSeconds)
{
    int notices = 0;
    ada().messages()->onTypingLocally = [&notices] { ++notices; };
    ada().messages()->noteLocalTyping();
    const auto noticeAt = marks.now();
    for (const std::chrono::milliseconds after : GetParam().changesAfterNotice) {
        // Turns a time since the notice into the step still to go: for 1 s and 2 s the clock moves
        // by one second twice.
        marks.advance(noticeAt + after - marks.now());
        ada().messages()->noteLocalTyping();
    }
    EXPECT_EQ(notices, GetParam().notices);
}

// After the notice at 0 s, changes at 1 s and 2 s stay silent and one at 3.5 s gives the second
// notice. Exactly 3 s is still silent, so more than three seconds have to pass.
INSTANTIATE_TEST_SUITE_P(Cases, CallChatTyping,
                         ::testing::Values(TypingCase {"oneAndTwoSeconds", {1s, 2s}, 1},
                                           TypingCase {"oneTwoAndThreeAndAHalf", {1s, 2s, 3500ms}, 2},
                                           TypingCase {"exactlyThree", {3s}, 1}),
                         [](const ::testing::TestParamInfo<TypingCase> &info) { return std::string(info.param.name); });

} // namespace
