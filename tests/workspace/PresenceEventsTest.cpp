/*
 * Checks the parts of the presence protocol that need no connection: reading and writing frames,
 * reading typed payloads from their data, describing a status, and spacing out reconnects.
 * Incoming text first becomes a frame with an event name and normalised data, and that data is
 * then read as the payload type that belongs to the event. Both steps return an empty optional for
 * input they refuse. The tests are mostly tables of inputs with expected results, and share no
 * state.
 */
#include "workspace/PresenceEvents.h"
#include "workspace/PresenceFrame.h"
#include "workspace/PresenceStatus.h"
#include "workspace/PresenceTestSupport.h"
#include "workspace/ReconnectBackoff.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace PresenceEvents;

// Parses the text first and then reads it as the payload type, so the result is empty when a
// required member is missing or a member has the wrong type.
template<typename Payload> std::optional<Payload> readJson(const char *json)
{
    return read<Payload>(payloadJson(json));
}

TEST(PresenceFrame, ReadsTheEventAndNormalisesItsData)
{
    struct Case
    {
        const char *frame;
        const char *event; // nullptr: the frame is dropped
        const char *data;
    };
    // Objects and arrays are kept as data, while null, absent, text, number and boolean data
    // become an empty object, so a reader of payloads meets a container in each of these cases. A
    // frame is dropped when it is not JSON, when its top level is not an object, or when event is
    // missing or not a text. Unknown members such as extra are ignored.
    const Case cases[] = {
        {R"({"event":"room:lock","data":{"roomId":"r1"},"extra":1})", "room:lock", R"({"roomId":"r1"})"},
        {R"({"event":"x","data":[1,"b"]})", "x", R"([1,"b"])"},
        {R"({"event":"presence","data":null})", "presence", "{}"},
        {R"({"event":"room:created"})", "room:created", "{}"},
        {R"({"event":"x","data":"text"})", "x", "{}"},
        {R"({"event":"x","data":5})", "x", "{}"},
        {R"({"event":"x","data":true})", "x", "{}"},
        {"not json", nullptr, nullptr},
        {R"([{"event":"x"}])", nullptr, nullptr},
        {R"({"data":{}})", nullptr, nullptr},
        {R"({"event":7,"data":{}})", nullptr, nullptr},
        {R"({"event":null})", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const auto frame = PresenceFrame::read(QByteArray(c.frame));
        if (!c.event) {
            EXPECT_FALSE(frame.has_value()) << c.frame;
            continue;
        }
        ASSERT_TRUE(frame.has_value()) << c.frame;
        EXPECT_EQ(frame->event, QString::fromUtf8(c.event)) << c.frame;
        // Compared as parsed values, so spacing and the order of members do not matter.
        EXPECT_EQ(frame->data.toVariant(), QJsonDocument::fromJson(QByteArray(c.data)).toVariant()) << c.frame;
    }
}

TEST(PresenceFrame, ClientFramesCarryAnObjectOfTexts)
{
    // A frame without payload still carries data, as an empty object.
    const QString ping = PresenceFrame::write(QStringLiteral("ping"), {});
    const QJsonObject expectedPing {{QStringLiteral("event"), QStringLiteral("ping")},
                                    {QStringLiteral("data"), QJsonObject {}}};
    EXPECT_EQ(QJsonDocument::fromJson(ping.toUtf8()).object(), expectedPing);

    // The quotation mark inside the token has to be escaped when written; parsing the frame must
    // give the same text back.
    const QMap<QString, QString> payload {{QStringLiteral("accessToken"), QStringLiteral("t\"k")},
                                          {QStringLiteral("workspaceId"), QStringLiteral("w1")}};
    const QString auth = PresenceFrame::write(QStringLiteral("auth"), payload);
    EXPECT_FALSE(auth.contains(QLatin1Char('\n'))) << "written compactly";
    EXPECT_EQ(QJsonDocument::fromJson(auth.toUtf8()).object().value(QStringLiteral("data")).toObject(),
              (QJsonObject {{QStringLiteral("accessToken"), QStringLiteral("t\"k")},
                            {QStringLiteral("workspaceId"), QStringLiteral("w1")}}));
}

TEST(PresencePayloads, RequiredMembersMustBeThereWithTheirTypes)
{
    struct Case
    {
        const char *what;
        bool reads;
    };
    // The payload types differ, so each reader is wrapped in a function from text to yes or no,
    // which lets one table and one loop serve them all. An optional member may be absent or null,
    // as a knock's name shows, but with a wrong type it makes the whole payload unreadable, as
    // name 5 and url 7 do. A message is read together with its nested object, so a bad time or a
    // missing authorIdentity there refuses the event.
    const std::pair<std::function<bool(const char *)>, std::vector<Case>> types[] = {
        {[](const char *json) { return readJson<RoomLock>(json).has_value(); },
         {{R"({"roomId":"r1","locked":false})", true},
          {R"({"roomId":"r1"})", false},
          {R"({"roomId":"r1","locked":"yes"})", false},
          {"{}", false},
          {"[]", false}}},
        {[](const char *json) { return readJson<ChatCleared>(json).has_value(); },
         {{R"({"roomId":"r1"})", true}, {R"({"roomId":null})", false}}},
        {[](const char *json) { return readJson<Typing>(json).has_value(); },
         {{R"({"roomId":"r1","userId":"u1","name":"Ann"})", true}, {R"({"roomId":"r1","userId":"u1"})", false}}},
        {[](const char *json) { return readJson<Knock>(json).has_value(); },
         {{R"({"roomId":"r1","userId":"u1"})", true},
          {R"({"roomId":"r1","userId":"u1","name":null})", true},
          {R"({"roomId":"r1","userId":"u1","name":5})", false},
          {R"({"roomId":"r1"})", false}}},
        {[](const char *json) { return readJson<KnockAnswered>(json).has_value(); },
         {{R"({"roomId":"r1","userId":"u1","approved":true})", true}, {R"({"roomId":"r1","userId":"u1"})", false}}},
        {[](const char *json) { return readJson<SummaryExported>(json).has_value(); },
         {{R"({"sessionId":"s1","service":"slack"})", true},
          {R"({"sessionId":"s1"})", false},
          {R"({"sessionId":"s1","service":"slack","url":7})", false}}},
        {[](const char *json) { return readJson<NewMessage>(json).has_value(); },
         {{R"({"roomId":"r1","message":{"id":"m1","roomId":"r1","authorIdentity":"a","body":"hi",
              "createdAt":"2026-03-01T10:00:00.000Z"}})",
           true},
          {R"({"roomId":"r1","message":{"id":"m1","roomId":"r1","authorIdentity":"a","body":"hi",
              "createdAt":"yesterday"}})",
           false},
          {R"({"roomId":"r1","message":{"id":"m1","roomId":"r1","body":"hi",
              "createdAt":"2026-03-01T10:00:00Z"}})",
           false},
          {R"({"roomId":"r1","message":null})", false}}},
    };
    for (const auto &[reads, cases] : types) {
        for (const Case &c : cases) {
            EXPECT_EQ(reads(c.what), c.reads) << c.what;
        }
    }
}

TEST(PresencePayloads, ReadTheirFields)
{
    // The unknown member x does not stop the knock from being read.
    EXPECT_EQ(readJson<Knock>(R"({"roomId":"r1","userId":"u1","name":"Ann","x":1})"),
              (Knock {QStringLiteral("r1"), QStringLiteral("u1"), QStringLiteral("Ann")}));
    EXPECT_EQ(readJson<SummaryExported>(R"({"sessionId":"s1","service":"notion","roomName":"Lab","title":"Sync",
                                            "url":"https://n.example/p"})"),
              (SummaryExported {QStringLiteral("s1"), QStringLiteral("notion"), QStringLiteral("Lab"),
                                QStringLiteral("Sync"), QStringLiteral("https://n.example/p")}));

    // The name comes from the nested author, but authorIdentity stays ann-1 and is not replaced by
    // the author's id u1. The time carries an offset: 11:00 at +01:00 is the same moment as 10:00
    // UTC, which the last check expects.
    const auto posted = readJson<NewMessage>(R"({"roomId":"r1","message":{"id":"m1","roomId":"r1",
        "authorIdentity":"ann-1","body":"hi","createdAt":"2026-03-01T11:00:00+01:00",
        "author":{"id":"u1","name":"Ann","avatarUrl":"/a.png"}}})");
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(posted->roomId, QStringLiteral("r1"));
    const ChatMessage message = posted->message.message();
    EXPECT_EQ(message.authorIdentity, QStringLiteral("ann-1"));
    EXPECT_EQ(message.authorName, QStringLiteral("Ann"));
    EXPECT_EQ(message.createdAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
}

TEST(PresenceStatus, DescribesItselfForTheLog)
{
    // Seconds are written with a decimal even when whole, so 2 gives 2.0, and the reason stands in
    // quotation marks.
    const std::pair<PresenceStatus, const char *> cases[] = {
        {PresenceStatus::idle(), "idle"},
        {PresenceStatus::connecting(), "connecting"},
        {PresenceStatus::connected(), "connected"},
        {PresenceStatus::waitingToReconnect(0.5), "waitingToReconnect(afterSeconds: 0.5)"},
        {PresenceStatus::waitingToReconnect(2), "waitingToReconnect(afterSeconds: 2.0)"},
        {PresenceStatus::waitingToReconnect(30), "waitingToReconnect(afterSeconds: 30.0)"},
        {PresenceStatus::refused(QStringLiteral("Malformed presence URL")),
         R"(refused(reason: "Malformed presence URL"))"},
    };
    for (const auto &[status, description] : cases) {
        EXPECT_EQ(status.description(), QString::fromUtf8(description));
    }
    // Equality takes in the wait and the reason, not just the kind. Code that wants any waiting or
    // refused status has to compare the kind.
    EXPECT_NE(PresenceStatus::waitingToReconnect(1), PresenceStatus::waitingToReconnect(2));
    EXPECT_NE(PresenceStatus::refused(QStringLiteral("a")), PresenceStatus::refused(QStringLiteral("b")));
}

TEST(ReconnectBackoff, DoublesFromHalfASecondUpToThirty)
{
    ReconnectBackoff backoff;
    QList<double> waits;
    for (int attempt = 0; attempt < 9; ++attempt) {
        waits.append(backoff.next());
    }
    // The wait doubles from 0.5, so the seventh would be 32 and is cut to 30, where it stays.
    EXPECT_EQ(waits, (QList<double> {0.5, 1, 2, 4, 8, 16, 30, 30, 30}));
    // The state is the number of waits handed out, here nine.
    EXPECT_EQ(backoff, ReconnectBackoff {9});
    // A very high attempt number must still give the upper limit, although doubling that many
    // times would lead to an enormous value.
    EXPECT_EQ(ReconnectBackoff::waitSeconds(1000), 30);
}

} // namespace
