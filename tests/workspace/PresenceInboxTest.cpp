/*
 * Checks two steps that received presence text goes through: finding the event's name in the raw
 * frame, and waiting in an inbox until it is taken. The first test runs a table of frames through
 * the scan; the other two push frames into an inbox and compare what comes out and what is
 * counted. Snapshot frames are built with the event after the data and other frames with it
 * before, so the inbox meets both orders.
 */
#include "workspace/PresenceInbox.h"
#include "workspace/PresenceFrame.h"

#include <gtest/gtest.h>

namespace {

TEST(PresenceFrameEventName, IsFoundWithoutReadingThePayloadAndOnlyWhereItIsPlain)
{
    struct Case
    {
        const char *frame;
        const char *expected; // nullptr: not found
    };
    // An "event" key inside the data or inside a string does not count, and of two at the top
    // level the last one wins: "a" and then "presence" gives "presence". A key or value written
    // with an escape is not found, and neither is a name in a frame that is left open or has text
    // after its end.
    const Case cases[] = {
        {R"({"event":"presence","data":{"rooms":{}}})", "presence"},
        {R"({"data":{"rooms":{"r}1":["u\"1"]},"event":"x"},"event":"presence"})", "presence"},
        {R"( { "data" : [ 1 , {"a":[]} , true ] , "event" : "room:lock" } )", "room:lock"},
        {R"({"data":{"name":"王小明 ‏שלום‎ 🎉"},"event":"chat:typing"})", "chat:typing"},
        {R"({"event":"a","event":"presence"})", "presence"},
        {R"({"data":["back\\","\\\"event\":\"x"],"event":"presence"})", "presence"},
        {R"({"event":"pres\u0065nce","data":{}})", nullptr},
        {R"({"\u0065vent":"presence"})", nullptr},
        {R"({"data":{}})", nullptr},
        {R"({"event":7})", nullptr},
        {R"({"event":"presence")", nullptr},
        {R"({"event":"presence"} trailing)", nullptr},
        {R"({"data":{"a":"unterminated},"event":"presence"})", nullptr},
        {R"(["event","presence"])", nullptr},
        {"", nullptr},
        {"{}", nullptr},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.frame);
        // The view owns no characters, so the text has to stay alive until the comparison below.
        const std::optional<QStringView> name = PresenceFrame::eventName(text);
        if (!c.expected) {
            EXPECT_FALSE(name.has_value()) << c.frame;
            continue;
        }
        ASSERT_TRUE(name.has_value()) << c.frame;
        EXPECT_EQ(name->toString(), QString::fromUtf8(c.expected)) << c.frame;
    }
}

QString snapshotFrame(const char *room)
{
    return QStringLiteral(R"({"data":{"rooms":{"%1":["u1"]}},"event":"presence"})").arg(QString::fromUtf8(room));
}

QString eventFrame(const char *name)
{
    return QStringLiteral(R"({"event":"%1","data":{}})").arg(QString::fromUtf8(name));
}

QStringList takeEvery(PresenceInbox &inbox)
{
    QStringList taken;
    while (std::optional<QString> text = inbox.take()) {
        taken.append(*text);
    }
    return taken;
}

// Only a snapshot that another follows at once is moot: an event between two
// keeps the one before it, so that the event's handler finds presence as the
// service saw it.
TEST(PresenceInbox, ASnapshotFollowedAtOnceByANewerOneIsDroppedAndEventsKeepTheirPlace)
{
    PresenceInbox inbox;
    const QStringList received {
        snapshotFrame("r1"), snapshotFrame("r2"), eventFrame("room:lock"), snapshotFrame("r3"),
        "not json",          snapshotFrame("r4"), snapshotFrame("r5"),     eventFrame("message:new")};
    for (const QString &text : received) {
        inbox.push(text);
    }
    // r1 gives way to r2 and r4 to r5. r3 stays because the unreadable text stands between it and
    // r4, so text that is not JSON holds its place just as an event does.
    EXPECT_EQ(takeEvery(inbox),
              (QStringList {snapshotFrame("r2"), eventFrame("room:lock"), snapshotFrame("r3"), "not json",
                            snapshotFrame("r5"), eventFrame("message:new")}));
    EXPECT_TRUE(inbox.isEmpty());
    EXPECT_EQ(inbox.size(), 0);
}

TEST(PresenceInbox, SaysWhenOnlyASnapshotWaitsAndCountsWhatWaits)
{
    PresenceInbox inbox;
    EXPECT_FALSE(inbox.holdsOnlyASnapshot());
    inbox.push(snapshotFrame("r1"));
    inbox.push(snapshotFrame("r22"));
    EXPECT_TRUE(inbox.holdsOnlyASnapshot());
    // The size counts characters, not frames. The second snapshot is one character longer than the
    // first, so a size that still held the dropped one, or had kept its length, would not match.
    EXPECT_EQ(inbox.size(), snapshotFrame("r22").size());
    inbox.push(eventFrame("room:lock"));
    EXPECT_FALSE(inbox.holdsOnlyASnapshot());
    EXPECT_EQ(inbox.size(), snapshotFrame("r22").size() + eventFrame("room:lock").size());
    inbox.take();
    EXPECT_FALSE(inbox.holdsOnlyASnapshot());
}

} // namespace
