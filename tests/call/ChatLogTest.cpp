/*
 * Checks how a chat log merges copies of messages from peers, the service and history, and how a
 * message is read from data channel bytes. The fixture makes "me" the local user, gathers the ids
 * announced as unread and drives the typing marks by a manual clock. Tests feed messages through
 * append, whose second argument marks a message as already read and whose source is the service
 * unless given, then compare order, unread count and announcements.
 */
#include "call/ChatLog.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Source = ChatLog::Source;

// Builds a message without the two optional trailing fields. The time must be ISO text; a trailing
// Z makes it UTC, so order does not depend on the machine's time zone.
ChatMessage message(const QString &id, const QString &author, const char *createdAt, const QString &body = "hi")
{
    return ChatMessage {id,           author,
                        body,         QDateTime::fromString(QString::fromLatin1(createdAt), Qt::ISODateWithMs),
                        std::nullopt, std::nullopt};
}

// Renders each held message as id/author, such as m1/ann, because two authors can hold the same id
// and ids alone would not show which copy survived.
QStringList idsOf(const ChatLog &log)
{
    QStringList ids;
    for (const ChatMessage &held : log.messages()) {
        ids.append(held.id + QLatin1Char('/') + held.authorIdentity);
    }
    return ids;
}

class ChatLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log.setLocalIdentity(QStringLiteral("me"));
        log.onUnread = [this](const ChatMessage &held) { announced.append(held.id); };
    }
    // Lets typing marks still pending run out while the log is alive, as this runs before the
    // fixture's members are destroyed.
    void TearDown() override { marks.advance(1h); }

    // Must stay above log, which is initialised with this clock's sleep function.
    ManualClock marks;
    ChatLog log {marks.clock().sleep};
    QStringList announced;
};

TEST_F(ChatLogTest, KeepsTimeOrderWithEqualTimesInArrivalOrder)
{
    log.append(message("m2", "ann", "2024-05-01T10:00:02.000Z"), true);
    log.append(message("m3", "ann", "2024-05-01T10:00:03.000Z"), true);
    log.append(message("m1", "ann", "2024-05-01T10:00:01.000Z"), true);
    // Same time as m3 but appended later, so it has to land behind it.
    log.append(message("m4", "bob", "2024-05-01T10:00:03.000Z"), true);
    EXPECT_EQ(idsOf(log), (QStringList {"m1/ann", "m2/ann", "m3/ann", "m4/bob"}));
}

TEST_F(ChatLogTest, CountsAMessageArrivingOnBothChannelsOnce)
{
    const ChatMessage sent = message("m1", "ann", "2024-05-01T10:00:01.000Z");
    log.append(sent, false, Source::peer);
    // The service's copy takes the place of the peer's without a second count or announcement, and
    // the peer copy after it is dropped.
    log.append(sent, false, Source::service);
    log.append(sent, false, Source::peer);
    EXPECT_EQ(idsOf(log), QStringList {"m1/ann"});
    EXPECT_EQ(log.unreadCount(), 1);
    EXPECT_EQ(announced, QStringList {"m1"});
}

TEST_F(ChatLogTest, CountsOnlyOthersMessagesWhileNotReading)
{
    log.append(message("own", "me", "2024-05-01T10:00:01.000Z"), false);
    // Three messages stay uncounted for three different reasons: "own" comes from the local user,
    // "read" is flagged as read, and "seen" arrives while the log is being read. That leaves "new"
    // as the single unread one.
    log.append(message("read", "ann", "2024-05-01T10:00:02.000Z"), true);
    log.setReading(true);
    log.append(message("seen", "ann", "2024-05-01T10:00:03.000Z"), false);
    log.setReading(false);
    log.append(message("new", "ann", "2024-05-01T10:00:04.000Z"), false);
    EXPECT_EQ(log.messages().size(), 4);
    EXPECT_EQ(log.unreadCount(), 1);
    EXPECT_EQ(announced, QStringList {"new"});
}

TEST_F(ChatLogTest, HistoryMergesWithoutRepeatsOrUnread)
{
    log.append(message("m2", "ann", "2024-05-01T10:00:02.000Z"), false, Source::peer);
    const QList<ChatMessage> history {message("m1", "bob", "2024-05-01T10:00:01.000Z"),
                                      message("m2", "ann", "2024-05-01T10:00:02.000Z")};
    // Loading the same history twice stands for a repeated load: the second pass must add nothing.
    // The copies are flagged as read, yet m2 keeps the unread count of 1 it earned when the peer
    // sent it.
    for (int load = 0; load < 2; ++load) {
        for (const ChatMessage &held : history) {
            log.append(held, true);
        }
    }
    EXPECT_EQ(idsOf(log), (QStringList {"m1/bob", "m2/ann"}));
    EXPECT_EQ(log.unreadCount(), 1);
}

TEST_F(ChatLogTest, APeerCannotSuppressSomeoneElsesMessageByReusingItsId)
{
    // Mallory's copy with Ann's id arrives first, then Ann's own copy.
    log.append(message("m1", "mallory", "2024-05-01T09:00:00.000Z", "fake"), false, Source::peer);
    // Between peers a repeat is judged by id and author together, so this copy is kept beside
    // Mallory's instead of being dropped as a duplicate.
    log.append(message("m1", "ann", "2024-05-01T10:00:01.000Z"), false, Source::peer);
    EXPECT_EQ(idsOf(log), (QStringList {"m1/mallory", "m1/ann"}));

    // The service's copy replaces every peer copy of its id, at its own time.
    log.append(message("m0", "bob", "2024-05-01T10:00:00.000Z"), false);
    // Both peer copies of m1 go and one stays, at 10:00:01. Since m0 is at 10:00:00, m1 now comes
    // second, whereas Mallory's copy at 09:00 would have come first.
    log.append(message("m1", "ann", "2024-05-01T10:00:01.000Z"), false);
    EXPECT_EQ(idsOf(log), (QStringList {"m0/bob", "m1/ann"}));

    // Once the service vouched for an id, no peer takes it again.
    log.append(message("m1", "mallory", "2024-05-01T11:00:00.000Z", "late fake"), false, Source::peer);
    EXPECT_EQ(idsOf(log), (QStringList {"m0/bob", "m1/ann"}));
    EXPECT_EQ(log.messages().at(1).body, "hi");
}

TEST_F(ChatLogTest, TheServicesCopyMovesAPeersMessageToItsTrueTime)
{
    log.append(message("m1", "bob", "2024-05-01T10:00:01.000Z"), true);
    // A peer chooses its own timestamp, so this one sorts to the front until the service's copy
    // gives 10:00:02 and moves it behind m1.
    log.append(message("m2", "mallory", "2020-01-01T00:00:00.000Z"), true, Source::peer);
    EXPECT_EQ(idsOf(log), (QStringList {"m2/mallory", "m1/bob"}));
    log.append(message("m2", "mallory", "2024-05-01T10:00:02.000Z"), true);
    EXPECT_EQ(idsOf(log), (QStringList {"m1/bob", "m2/mallory"}));
}

TEST_F(ChatLogTest, ClearHistoryForgetsIdsAndUnread)
{
    log.append(message("m1", "ann", "2024-05-01T10:00:01.000Z"), false);
    log.clearHistory();
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_EQ(log.unreadCount(), 0);
    // The same id is accepted again, which fails if the log clears its messages but still
    // remembers their ids.
    log.append(message("m1", "ann", "2024-05-01T10:00:01.000Z"), false);
    EXPECT_EQ(log.messages().size(), 1);
    EXPECT_EQ(log.localIdentity(), QStringLiteral("me"));
}

TEST_F(ChatLogTest, TypingMarksLastFiveSecondsAfterTheLatestNotice)
{
    log.noteTyping("ann", "Ann");
    marks.advance(4s);
    // The second notice, at 4 s, restarts the five seconds and updates the name. At 8 s the mark
    // still stands although the first notice would have ended at 5 s; at 9 s, exactly five after
    // the latest, it is gone.
    log.noteTyping("ann", "Ann B.");
    marks.advance(4s);
    EXPECT_EQ(log.typing().value("ann"), "Ann B.");
    marks.advance(1s);
    EXPECT_TRUE(log.typing().isEmpty());
}

TEST_F(ChatLogTest, AMessageEndsItsAuthorsTypingMarkAtOnce)
{
    log.noteTyping("ann", "Ann");
    log.noteTyping("bob", "Bob");
    log.append(message("m1", "ann", "2024-05-01T10:00:01.000Z"), false);
    EXPECT_EQ(log.typing().keys(), QStringList {"bob"});
    // A mark shown again after the message is not cut short by the old timer.
    log.noteTyping("ann", "Ann");
    marks.advance(5s);
    EXPECT_TRUE(log.typing().isEmpty());
}

// One input for the decoder. The name also becomes the test's suffix, so it must be unique and
// made of letters, digits or underscores.
struct ChannelCase
{
    const char *name;
    QByteArray bytes;
    bool accepted;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes.
void PrintTo(const ChannelCase &param, std::ostream *out)
{
    *out << param.name;
}

class ChatChannelForm : public ::testing::TestWithParam<ChannelCase>
{
};

TEST_P(ChatChannelForm, DecodesOnlyChatMessagesWithABody)
{
    const std::optional<ChatMessage> decoded = ChatMessage::decode(GetParam().bytes, QStringLiteral("ann"));
    // Asserted before the fields are looked at; rejected cases end here with nothing more to
    // compare.
    ASSERT_EQ(decoded.has_value(), GetParam().accepted);
    if (decoded) {
        // The author is the identity handed to decode, not anything in the JSON, so a sender
        // cannot speak as someone else by adding an authorIdentity key.
        EXPECT_EQ(decoded->authorIdentity, "ann");
        EXPECT_EQ(decoded->authorName, std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatChannelForm,
    ::testing::Values(
        ChannelCase {"withMilliseconds",
                     R"({"type":"chat","id":"m1","body":"hi","createdAt":"2024-05-01T10:00:01.250Z"})", true},
        ChannelCase {"withoutFraction", R"({"type":"chat","id":"m1","body":"hi","createdAt":"2024-05-01T10:00:01Z"})",
                     true},
        ChannelCase {"blankBody", R"({"type":"chat","id":"m1","body":"  ","createdAt":"2024-05-01T10:00:01Z"})", true},
        ChannelCase {"authorInJsonIgnored",
                     R"({"type":"chat","id":"m1","body":"hi","createdAt":"2024-05-01T10:00:01Z","authorIdentity":"x"})",
                     true},
        ChannelCase {"emptyBody", R"({"type":"chat","id":"m1","body":"","createdAt":"2024-05-01T10:00:01Z"})", false},
        ChannelCase {"typeInOtherCase", R"({"type":"Chat","id":"m1","body":"hi","createdAt":"2024-05-01T10:00:01Z"})",
                     false},
        ChannelCase {"notADate", R"({"type":"chat","id":"m1","body":"hi","createdAt":"yesterday"})", false},
        ChannelCase {"noId", R"({"type":"chat","body":"hi","createdAt":"2024-05-01T10:00:01Z"})", false},
        ChannelCase {"handMessage", R"({"type":"hand","raised":true})", false}, ChannelCase {"notJson", "chat", false}),
    [](const ::testing::TestParamInfo<ChannelCase> &info) { return std::string(info.param.name); });

// A body with a non-ASCII letter and a time with 250 ms must survive the trip. The author name
// does not: it is set on the sent message and absent on the received one.
TEST(ChatChannelForm, RoundTripsWithTheSendersIdentity)
{
    const ChatMessage sent {"m1",
                            "me",
                            "héllo",
                            QDateTime::fromString("2024-05-01T10:00:01.250Z", Qt::ISODateWithMs),
                            QStringLiteral("Me"),
                            QStringLiteral("a.png")};
    const std::optional<ChatMessage> received = ChatMessage::decode(sent.encodedForChannel(), QStringLiteral("me"));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->id, sent.id);
    EXPECT_EQ(received->body, sent.body);
    EXPECT_EQ(received->createdAt, sent.createdAt);
    EXPECT_EQ(received->authorName, std::nullopt);
}

} // namespace
