/*
 * Checks the reader that turns received bytes into frames with their payload parsed. The fixture
 * passes byte frames in order to a single reader and gathers those that read, so each test
 * compares results by position. One reader serves the whole test because the last test depends on
 * what it keeps from the snapshot before.
 */
#include "workspace/PresenceReader.h"

#include <gtest/gtest.h>

namespace {

class PresenceReaderTest : public ::testing::Test
{
protected:
    // A frame that does not read leaves no gap: of the five frames in the first test, the third
    // one sent is at index 1 of the delivered list.
    void readAll(const QList<QByteArray> &frames)
    {
        for (const QByteArray &frame : frames) {
            if (std::optional<PresenceFrame> read = reader.read(frame)) {
                delivered.append(*read);
            }
        }
    }

    PresenceReader reader;
    QList<PresenceFrame> delivered;
};

TEST_F(PresenceReaderTest, FramesThatDoNotReadAreDropped)
{
    readAll({
        R"({"event":"room:lock","data":{"roomId":"r1","locked":true}})",
        "not json",
        R"({"event":"presence","data":{"rooms":{"r1":["u1"]},"people":{"u1":{"name":"Sam 🎉 Lee"}}}})",
        R"({"data":{}})",
        R"({"event":"chat:typing","data":{"roomId":"r1","userId":"u2","name":"王小明 ‏שלום‎\u0007"}})",
    });

    ASSERT_EQ(delivered.size(), 3);
    EXPECT_EQ(delivered.at(0).event, QStringLiteral("room:lock"));
    EXPECT_EQ(delivered.at(1).event, QStringLiteral("presence"));
    EXPECT_EQ(delivered.at(2).event, QStringLiteral("chat:typing"));
    EXPECT_EQ(delivered.at(2).data[QStringLiteral("name")].toString(), QStringLiteral("王小明 \u200Fשלום\u200E\u0007"));
}

TEST_F(PresenceReaderTest, ASnapshotComesReadWithItsPayloadLetGo)
{
    readAll({R"({"event":"presence","data":{"rooms":{"r1":["u1","u2"]},"people":{"u1":{"name":"Sam 🎉 Lee"}}}})",
             R"({"event":"presence","data":{"rooms":{"r1":"not a list"}}})"});

    ASSERT_EQ(delivered.size(), 2);
    ASSERT_TRUE(delivered.at(0).snapshot.has_value());
    EXPECT_EQ(delivered.at(0).snapshot->rooms,
              (PresenceStore::Occupants {{QStringLiteral("r1"), {QStringLiteral("u1"), QStringLiteral("u2")}}}));
    EXPECT_EQ(delivered.at(0).snapshot->people.value(QStringLiteral("u1")).name, QStringLiteral("Sam 🎉 Lee"));
    // The rooms and people are in the snapshot by now, so the frame carries an empty payload
    // beside them.
    EXPECT_EQ(delivered.at(0).data, QJsonObject());
    // A snapshot that does not read still names its event, with nothing to apply.
    EXPECT_EQ(delivered.at(1).event, QStringLiteral("presence"));
    EXPECT_FALSE(delivered.at(1).snapshot.has_value());
}

// The store compares what it holds with what comes: a half that did not
// change is the very data it already has, so the comparison costs nothing.
TEST_F(PresenceReaderTest, WhatStaysAsItWasIsSharedWithTheSnapshotBefore)
{
    readAll({
        R"({"event":"presence","data":{"rooms":{"r1":["u1"]},"people":{"u1":{"name":"A"},"u2":{"name":"B"}}}})",
        R"({"event":"presence","data":{"rooms":{"r2":["u1"]},"people":{"u1":{"name":"A"},"u2":{"name":"B"}}}})",
        R"({"event":"presence","data":{"rooms":{"r2":["u1"]},"people":{"u1":{"name":"A"}}}})",
    });

    ASSERT_EQ(delivered.size(), 3);
    // These refer into the delivered list, so no further frame may be read while they are in use.
    const PresenceStore::Snapshot &first = *delivered.at(0).snapshot;
    const PresenceStore::Snapshot &second = *delivered.at(1).snapshot;
    const PresenceStore::Snapshot &third = *delivered.at(2).snapshot;
    // Sharing means the same storage, not merely equal content. Between the first two snapshots
    // the rooms change and the people do not; between the last two it is the other way round.
    EXPECT_TRUE(second.people.isSharedWith(first.people));
    EXPECT_FALSE(second.rooms.isSharedWith(first.rooms));
    EXPECT_TRUE(third.rooms.isSharedWith(second.rooms));
    EXPECT_FALSE(third.people.isSharedWith(second.people));
    EXPECT_EQ(third.people.keys(), QStringList {QStringLiteral("u1")});
}

} // namespace
