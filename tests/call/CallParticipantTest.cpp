/*
 * Tests the value types and functions behind the list of participants in a call: their order,
 * their hues, equality of entries, the metadata record and the wording for a bad connection. They
 * run on hand-built data, without a call engine or a media server. Ordering and metadata parsing
 * are table-driven: a row carries a name, the input and the expected result, and one test body
 * runs once per row. The remaining tests state their expectations in place.
 */
#include "call/CallParticipant.h"
#include "call/ParticipantMetadata.h"
#include "foundation/Localization.h"
#include "support/QtPrinters.h"
#include "support/TestDates.h"

#include <gtest/gtest.h>

namespace {

using Key = CallParticipant::OrderKey;

// One row of the ordering table. An absent local identity stands for a list with remote
// participants only, and the expected list holds identities from first to last.
struct OrderCase
{
    // Becomes the last part of the generated test name, so it must be unique within the table and
    // hold only letters, digits and underscores.
    const char *name;
    std::optional<QString> local;
    QList<Key> remote;
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type; otherwise failures would show the row as raw bytes.
void PrintTo(const OrderCase &param, std::ostream *out)
{
    *out << param.name;
}

class VisibleOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(VisibleOrder, PutsTheLocalFirstThenByJoinTimeThenByIdentity)
{
    EXPECT_EQ(CallParticipant::visibleOrder(GetParam().local, GetParam().remote), GetParam().expected);
}

// Join times come first, entries without one go last: "c" joined at 10:00:01, "b" at 10:00:05 and
// "a" has no time, giving c, b, a after the local "me". Identities break ties by character code,
// not alphabetically, so "Zed" precedes "anna". The two spellings of é are canonically equal and
// stay in input order. Service identities are hidden on a whole match only: "__transcriber__"
// goes, "__transcriber__2" stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleOrder,
    ::testing::Values(
        OrderCase {"empty", std::nullopt, {}, {}},
        OrderCase {"byJoinTimeThenWithout",
                   QStringLiteral("me"),
                   {{"b", at("2024-05-01T10:00:05Z")}, {"c", at("2024-05-01T10:00:01Z")}, {"a", std::nullopt}},
                   {"me", "c", "b", "a"}},
        OrderCase {"sameTimeByIdentity",
                   std::nullopt,
                   {{"bob", at("2024-05-01T10:00:00Z")}, {"anna", at("2024-05-01T10:00:00Z")}},
                   {"anna", "bob"}},
        OrderCase {
            "uppercaseBeforeLowercase", std::nullopt, {{"anna", std::nullopt}, {"Zed", std::nullopt}}, {"Zed", "anna"}},
        OrderCase {"canonicallyEqualKeepTheirOrder",
                   std::nullopt,
                   {{QStringLiteral("e\u0301"), std::nullopt}, {QStringLiteral("\u00e9"), std::nullopt}},
                   {QStringLiteral("e\u0301"), QStringLiteral("\u00e9")}},
        OrderCase {"serviceParticipantsHidden",
                   QStringLiteral("x-settings"),
                   {{"__transcriber__", std::nullopt},
                    {"lobby-viewer", std::nullopt},
                    {"x-settings", std::nullopt},
                    {"__transcriber__2", std::nullopt},
                    {"viewer-1", std::nullopt}},
                   {"x-settings", "__transcriber__2", "viewer-1"}},
        OrderCase {
            "localShownOnce", QStringLiteral("me"), {{"me", std::nullopt}, {"you", std::nullopt}}, {"me", "you"}}),
    [](const ::testing::TestParamInfo<OrderCase> &info) { return std::string(info.param.name); });

TEST(RosterOrder, LeavesOutParticipantsWithoutIdentityAndPrefersTheLocalCopy)
{
    // Leaves the join time unset, so the order here doesn't depend on times.
    const auto named = [](const char *identity, const char *name) {
        MediaParticipant participant;
        participant.identity = QString::fromUtf8(identity);
        participant.name = QString::fromUtf8(name);
        return participant;
    };
    // "me" is on both sides under different names, so the name in the result tells which copy was
    // kept.
    const MediaParticipant local = named("me", "Local me");
    const QList<MediaParticipant> remote {named("me", "Remote me"), named("", "Nobody"), named("you", "You")};
    const QList<MediaParticipant> shown = CallParticipant::ordered(local, remote);
    // One local and three remote entries shrink to two: the remote "me" is a duplicate and
    // "Nobody" has an empty identity. The assertion stops the test before the indexing below could
    // run past the end.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0).name, "Local me");
    EXPECT_EQ(shown.at(1).identity, "you");
}

TEST(RosterOrder, HuesFollowPositionsAndRepeatAfterSix)
{
    // Seven values for a cycle of six: position 6 wraps around to the hue of position 0, which is
    // 200.
    const QList<double> hues {200, 290, 340, 70, 130, 20, 200};
    for (qsizetype position = 0; position < hues.size(); ++position) {
        EXPECT_EQ(CallParticipant::hueAt(position), hues.at(position)) << "position " << position;
    }
}

TEST(RosterEntry, ComparesVideoTracksByTheirServerId)
{
    // Two separate objects with the same source, so comparing the pointers in the entries would
    // call them different.
    MediaVideoTrack first(QStringLiteral("camera"), MediaTrackSource::camera);
    MediaVideoTrack second(QStringLiteral("camera"), MediaTrackSource::camera);
    first.setSid(QStringLiteral("TR_1"));
    second.setSid(QStringLiteral("TR_1"));
    CallParticipant a;
    a.id = QStringLiteral("a");
    a.videoTrack = &first;
    // Copying keeps all other fields equal, which leaves the video track as the only possible
    // difference.
    CallParticipant b = a;
    b.videoTrack = &second;
    EXPECT_EQ(a, b);

    second.setSid(QStringLiteral("TR_2"));
    EXPECT_NE(a, b);
    // Now one entry has no track and the other has a track whose id is cleared; both count as
    // having no id, so the entries are equal.
    b.videoTrack = nullptr;
    first.setSid(QString());
    EXPECT_EQ(a, b) << "a track without an id yet compares like no track";
}

// An absent expected value means the text is rejected as a whole, which differs from an empty
// record, where the text was read but set no member.
struct MetadataCase
{
    const char *name;
    std::optional<QString> text;
    std::optional<ParticipantMetadata> expected;
};

void PrintTo(const MetadataCase &param, std::ostream *out)
{
    *out << param.name;
}

class MetadataParsing : public ::testing::TestWithParam<MetadataCase>
{
};

TEST_P(MetadataParsing, ReadsTheRecordOrNothing)
{
    EXPECT_EQ(ParticipantMetadata::parse(GetParam().text), GetParam().expected);
}

// A known member of the wrong type rejects the whole record, as with "yes" for the creator flag. A
// null member counts as missing and an unknown one is ignored, so that row yields an empty record,
// not nothing. The expected records are filled by position: network group, creator, avatar.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataParsing,
    ::testing::Values(MetadataCase {"none", std::nullopt, std::nullopt},
                      MetadataCase {"empty", QString(), std::nullopt},
                      MetadataCase {"notJson", QStringLiteral("creator"), std::nullopt},
                      MetadataCase {"notAnObject", QStringLiteral("[true]"), std::nullopt},
                      MetadataCase {"creatorOnly", QStringLiteral(R"({"creator":true})"),
                                    ParticipantMetadata {std::nullopt, true, std::nullopt}},
                      MetadataCase {"creatorAsText", QStringLiteral(R"({"creator":"yes"})"), std::nullopt},
                      MetadataCase {"nullAndUnknownMembers", QStringLiteral(R"({"networkGroupId":null,"team":"x"})"),
                                    ParticipantMetadata {}},
                      MetadataCase {"everything",
                                    QStringLiteral(R"({"networkGroupId":"g1","creator":false,"avatarUrl":"a.png"})"),
                                    ParticipantMetadata {QStringLiteral("g1"), false, QStringLiteral("a.png")}}),
    [](const ::testing::TestParamInfo<MetadataCase> &info) { return std::string(info.param.name); });

TEST(ConnectionQualityLabel, SpeaksOnlyOfBadConnections)
{
    // The language is fixed because the expected texts below are the English ones.
    const Localization localization(AppLanguage::en);
    EXPECT_EQ(connectionQualityLabel(localization, CallConnectionQuality::good, "Ana", false), QString());
    EXPECT_EQ(connectionQualityLabel(localization, CallConnectionQuality::unknown, "Ana", false), QString());
    // The last argument marks the local participant: the text then addresses the reader and leaves
    // out the name, although "Ana" is still passed.
    EXPECT_EQ(connectionQualityLabel(localization, CallConnectionQuality::poor, "Ana", true),
              "Your connection is poor");
    EXPECT_EQ(connectionQualityLabel(localization, CallConnectionQuality::lost, "Ana", true),
              "You lost your connection");
    EXPECT_EQ(connectionQualityLabel(localization, CallConnectionQuality::poor, "Ana", false),
              "Ana has a poor connection");
    EXPECT_EQ(connectionQualityLabel(localization, CallConnectionQuality::lost, "Ana", false),
              "Ana lost their connection");
}

} // namespace
