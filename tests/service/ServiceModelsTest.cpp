/*
 * Decodes the service's JSON records and metadata from literal text, encodes request bodies and
 * records, and compares the results with values written out by hand. Most tests go through decode
 * or decodingError, which share one path from text through JsonReader to the type's fromJson. The
 * expectations pin which members are required, how an absent member differs from false or empty
 * text, and which error kind and coding path a bad record gives. The room metadata readers are the
 * exception: they take optional text and answer with empty readings instead of errors.
 */
#include "service/ChatMessage.h"
#include "service/KnockResult.h"
#include "service/LiveKitGrant.h"
#include "service/Paginated.h"
#include "service/RecordingResult.h"
#include "service/RequestBodies.h"
#include "service/Room.h"
#include "service/RoomLockMetadata.h"
#include "service/RoomRecordingMetadata.h"
#include "service/ServicePrinters.h"
#include "service/Workspace.h"
#include "service/WorkspaceDetail.h"
#include "support/TestDates.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

template<typename T> T decode(const char *json)
{
    return T::fromJson(JsonReader::fromDocument(QByteArray(json)));
}

// Returns the error that decoding must end in, so a test can look at its kind and path. If
// decoding succeeds, ADD_FAILURE has already failed the test, and the dataCorrupted error after it
// only gives the caller a value to go on with. Other exception types are not caught here and fail
// the test themselves.
template<typename T> DecodingError decodingError(const char *json)
{
    try {
        decode<T>(json);
    } catch (const DecodingError &error) {
        return error;
    }
    ADD_FAILURE() << "decoded " << json;
    return DecodingError(DecodingError::Kind::dataCorrupted, {}, {});
}

// Text that does not parse, or whose top level is not an object, gives an empty object rather than
// an error, so a mistyped expectation compares as {}.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Holds the required members and none of the optional ones; a test adds those by replacing the
// isPersistent text, so that text must stay exactly as written here.
const char *const kRoom = R"({"id":"r1","workspaceId":"w1","name":"Lab","slug":"lab","isPersistent":true,
                              "createdAt":"2026-01-02T03:04:05.678Z"})";

TEST(WorkspaceModel, DecodesStrictlyAndIgnoresExtraKeys)
{
    const auto workspace = decode<Workspace>(
        R"({"id":"w1","name":"Acme","slug":"acme","createdAt":"2026-01-02T00:00:00Z","memberCount":7})");
    EXPECT_EQ(workspace, (Workspace {"w1", "Acme", "acme", utc(2026, 1, 2)}));
    EXPECT_EQ(Workspace::fromJson(JsonReader(workspace.toJson())), workspace);
    EXPECT_EQ(decodingError<Workspace>(R"({"id":"w1","name":"Acme","slug":"acme"})").codingPath(),
              QStringLiteral("createdAt"));
}

TEST(RoomModel, OptionalMembersKeepAbsentApartFromFalse)
{
    const Room plain = decode<Room>(kRoom);
    // 5678 ms added to 03:04 gives 03:04:05.678, so the fraction must survive decoding.
    EXPECT_EQ(plain.createdAt, utc(2026, 1, 2, 3, 4).addMSecs(5678));
    // Tests presence, not value: an optional holding false would count as true here and fail the
    // check.
    EXPECT_FALSE(plain.inviteCode || plain.expiresAt || plain.pinnedAt || plain.locked);
    EXPECT_FALSE(plain.isPinned());

    struct Case
    {
        const char *extra;
        std::optional<bool> locked;
        bool pinned;
    };
    // A null reads like an absent member, while false is kept as false. A pinnedAt in 1999 and one
    // in 2999 both count as pinned, so isPinned goes by the date being there, not by the clock.
    const Case cases[] = {
        {R"("locked":null)", std::nullopt, false},
        {R"("locked":false)", false, false},
        {R"("locked":true)", true, false},
        {R"("pinnedAt":null)", std::nullopt, false},
        {R"("pinnedAt":"1999-01-01T00:00:00Z")", std::nullopt, true},
        {R"("pinnedAt":"2999-01-01T00:00:00.5Z")", std::nullopt, true},
    };
    for (const Case &c : cases) {
        const QString json = QString::fromLatin1(kRoom).replace(
            QStringLiteral("\"isPersistent\":true"), QStringLiteral("\"isPersistent\":true,") + QLatin1String(c.extra));
        const Room room = decode<Room>(json.toUtf8().constData());
        EXPECT_EQ(room.locked, c.locked) << c.extra;
        EXPECT_EQ(room.isPinned(), c.pinned) << c.extra;
    }

    Room unlocked = plain;
    unlocked.locked = false;
    EXPECT_NE(unlocked, plain);
}

TEST(RoomModel, EncodingLeavesAbsentOptionalsOut)
{
    Room room = decode<Room>(kRoom);
    // QJsonObject lists its keys in sorted order, so this list is alphabetical whatever order
    // toJson inserts them in.
    EXPECT_EQ(room.toJson().keys(), (QStringList {"createdAt", "id", "isPersistent", "name", "slug", "workspaceId"}));
    room.inviteCode = QStringLiteral("inv");
    room.expiresAt = utc(2026, 2, 1);
    room.pinnedAt = utc(2026, 1, 5);
    room.locked = false;
    EXPECT_EQ(room.toJson().value(QStringLiteral("expiresAt")).toString(), QStringLiteral("2026-02-01T00:00:00.000Z"));
    EXPECT_EQ(Room::fromJson(JsonReader(room.toJson())), room);
}

TEST(RoomModel, ADateInAnotherFormOrAMissingFlagFailsTheRoom)
{
    EXPECT_EQ(decodingError<Room>(R"({"id":"r1","workspaceId":"w1","name":"Lab","slug":"lab",
                                      "createdAt":"2026-01-02T00:00:00Z"})")
                  .codingPath(),
              QStringLiteral("isPersistent"));
    // The date is text, the right JSON type, so its missing time gives dataCorrupted and not
    // typeMismatch.
    EXPECT_EQ(decodingError<Room>(R"({"id":"r1","workspaceId":"w1","name":"Lab","slug":"lab","isPersistent":true,
                                      "createdAt":"2026-01-02"})")
                  .kind(),
              DecodingError::Kind::dataCorrupted);
}

TEST(WorkspaceDetailModel, RolesAreExactUpperCaseTextsInRightsOrder)
{
    // Only role matters in a membership: userId is ignored where given and not missed where
    // absent. The list keeps the order of the JSON.
    const auto detail = decode<WorkspaceDetail>(
        R"({"id":"w1","name":"Acme","slug":"acme","members":[{"role":"OWNER","userId":"u1"},{"role":"MEMBER"},{"role":"ADMIN"}]})");
    EXPECT_EQ(
        detail.members,
        (QList<WorkspaceDetail::Membership> {{WorkspaceRole::owner}, {WorkspaceRole::member}, {WorkspaceRole::admin}}));
    // More rights compare greater: member, then admin, then owner.
    EXPECT_TRUE(WorkspaceRole::member < WorkspaceRole::admin && WorkspaceRole::admin < WorkspaceRole::owner);
    EXPECT_EQ(toText(WorkspaceRole::admin), QStringLiteral("ADMIN"));
    EXPECT_TRUE(decode<WorkspaceDetail>(R"({"id":"w1","name":"Acme","slug":"acme","members":[]})").members.isEmpty());

    const DecodingError lowerCase
        = decodingError<WorkspaceDetail>(R"({"id":"w1","name":"Acme","slug":"acme","members":[{"role":"member"}]})");
    EXPECT_EQ(lowerCase.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(lowerCase.codingPath(), QStringLiteral("members[0].role"));
    EXPECT_EQ(decodingError<WorkspaceDetail>(R"({"id":"w1","name":"Acme","slug":"acme"})").kind(),
              DecodingError::Kind::keyNotFound);
}

TEST(PaginatedModel, CursorAbsentNullEmptyOrPresent)
{
    struct Case
    {
        const char *json;
        std::optional<QString> cursor;
    };
    // Empty text is a cursor, distinct from none at all; QString() compares equal to the decoded
    // "" because Qt treats null and empty strings as equal.
    const Case cases[] = {
        {R"({"items":[]})", std::nullopt},
        {R"({"items":[],"nextCursor":null})", std::nullopt},
        {R"({"items":[],"nextCursor":""})", QString()},
        {R"({"items":[],"nextCursor":"c2"})", QStringLiteral("c2")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decode<Paginated<Workspace>>(c.json).nextCursor, c.cursor) << c.json;
    }
    EXPECT_EQ(decodingError<Paginated<Workspace>>(R"({"nextCursor":"c2"})").codingPath(), QStringLiteral("items"));
}

TEST(PaginatedModel, OneBadElementFailsThePage)
{
    const DecodingError error = decodingError<Paginated<Room>>(
        R"({"items":[{"id":"r1","workspaceId":"w1","name":"Lab","slug":"lab","isPersistent":true,"createdAt":"2026-01-02T00:00:00Z"},
                     {"id":"r2","workspaceId":"w1","name":"Den","slug":"den","isPersistent":true}]})");
    // The first room is complete; the second, index 1, lacks createdAt, and that fails the whole
    // page instead of dropping one room.
    EXPECT_EQ(error.codingPath(), QStringLiteral("items[1].createdAt"));
}

TEST(LiveKitGrantModel, OptionalTokensAndNamesAndStrictFlags)
{
    // %1 stands right after the last value, so anything put there must start with a comma, and
    // empty text leaves a complete object.
    const char *base = R"({"token":"t","url":"wss://media.example","identity":"u1","roomId":"r1","canRecord":true,
                          "canLock":false,"extra":1%1})";
    const auto grant = [base](const char *more) {
        return decode<LiveKitGrant>(QString::fromLatin1(base).arg(QLatin1String(more)).toUtf8().constData());
    };
    const LiveKitGrant plain = grant("");
    EXPECT_EQ(plain, (LiveKitGrant {"t", "wss://media.example", "u1", "r1", true, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(grant(R"(,"chatToken":null,"displayName":null)"), plain);
    const LiveKitGrant named = grant(R"(,"chatToken":"c","displayName":"Guest")");
    EXPECT_EQ(named.chatToken, QStringLiteral("c"));
    EXPECT_NE(named, plain);
    // Absent optionals are left out instead of being written as null, and the ignored extra member
    // does not come back.
    EXPECT_EQ(plain.toJson().keys(), (QStringList {"canLock", "canRecord", "identity", "roomId", "token", "url"}));
    EXPECT_EQ(LiveKitGrant::fromJson(JsonReader(named.toJson())), named);

    EXPECT_EQ(decodingError<LiveKitGrant>(R"({"token":"t","url":"u","identity":"i","roomId":"r","canLock":true})")
                  .codingPath(),
              QStringLiteral("canRecord"));
    EXPECT_EQ(decodingError<LiveKitGrant>(
                  R"({"token":"t","url":"u","identity":"i","roomId":"r","canRecord":"yes","canLock":true})")
                  .kind(),
              DecodingError::Kind::typeMismatch);
}

TEST(CallAnswers, KnockAndRecordingResultsNeedTheirFlag)
{
    EXPECT_EQ(decode<KnockResult>(R"({"delivered":false})"), KnockResult {false});
    EXPECT_EQ(decode<RecordingResult>(R"({"recording":true})"), RecordingResult {true});
    // A missing flag and a null flag are told apart: the first is keyNotFound, the second
    // valueNotFound.
    EXPECT_EQ(decodingError<KnockResult>("{}").kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(decodingError<RecordingResult>(R"({"recording":null})").kind(), DecodingError::Kind::valueNotFound);
}

TEST(ChatMessageWire, ConvertsTheAuthorsNameAndAvatar)
{
    struct Case
    {
        const char *more;
        std::optional<QString> authorName;
        std::optional<QString> avatarKey;
    };
    // The author's name wins over guestName, which is used when the author is absent or has a null
    // name. The avatar comes from the author alone, so a guest has none.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {R"(,"guestName":"Visitor")", QStringLiteral("Visitor"), std::nullopt},
        {R"(,"author":{"id":"u1","name":null},"guestName":"Visitor")", QStringLiteral("Visitor"), std::nullopt},
        {R"(,"author":{"id":"u1","avatarUrl":"https://a/x.png"})", std::nullopt, QStringLiteral("https://a/x.png")},
        {R"(,"author":{"id":"u1","name":"Ada","avatarUrl":"https://a/x.png"},"guestName":"Visitor")",
         QStringLiteral("Ada"), QStringLiteral("https://a/x.png")},
    };
    // userId is null and the first cases have no author, so the message's u1 can only come from
    // authorIdentity.
    const QString base = QStringLiteral(R"({"id":"m1","roomId":"r1","userId":null,"authorIdentity":"u1","body":"hi",
                                            "createdAt":"2026-01-02T00:00:00.250Z"%1})");
    for (const Case &c : cases) {
        const auto wire = decode<ChatMessage::Wire>(base.arg(QLatin1String(c.more)).toUtf8().constData());
        const ChatMessage expected {"m1", "u1", "hi", utc(2026, 1, 2).addMSecs(250), c.authorName, c.avatarKey};
        EXPECT_EQ(wire.message(), expected) << c.more;
    }
}

TEST(ChatMessageWire, RequiredMembersFailTheRecord)
{
    // roomId is required on the wire although the message expected above carries no room.
    EXPECT_EQ(decodingError<ChatMessage::Wire>(
                  R"({"id":"m1","authorIdentity":"u1","body":"hi","createdAt":"2026-01-02T00:00:00Z"})")
                  .codingPath(),
              QStringLiteral("roomId"));
    // author may be absent, but once given it needs an id.
    EXPECT_EQ(decodingError<ChatMessage::Wire>(R"({"id":"m1","roomId":"r1","authorIdentity":"u1","body":"hi",
                                                   "createdAt":"2026-01-02T00:00:00Z","author":{"name":"Ada"}})")
                  .codingPath(),
              QStringLiteral("author.id"));
    EXPECT_EQ(decodingError<ChatMessage::Wire>(R"({"id":"m1","roomId":"r1","authorIdentity":"u1","body":7,
                                                   "createdAt":"2026-01-02T00:00:00Z"})")
                  .kind(),
              DecodingError::Kind::typeMismatch);
}

TEST(RequestBodies, WriteAlwaysFieldsAndOnlyPresentOptionals)
{
    struct Case
    {
        const char *name;
        QJsonObject encoded;
        const char *expected;
    };
    // An absent optional writes no key, while empty text and false are written: a room slug of ""
    // stays in the body, and pinned false is how a room is unpinned, different from {} for no
    // change.
    const Case cases[] = {
        {"workspace without slug", CreateWorkspaceRequest {"Acme", std::nullopt}.toJson(), R"({"name":"Acme"})"},
        {"workspace with slug", CreateWorkspaceRequest {"Acme", "acme"}.toJson(), R"({"name":"Acme","slug":"acme"})"},
        {"room with empty slug", CreateRoomRequest {"Lab", "", true}.toJson(),
         R"({"name":"Lab","slug":"","isPersistent":true})"},
        {"unpin", UpdateRoomRequest {std::nullopt, std::nullopt, false}.toJson(), R"({"pinned":false})"},
        {"rename", UpdateRoomRequest {"Den", std::nullopt, std::nullopt}.toJson(), R"({"name":"Den"})"},
        {"no change", UpdateRoomRequest {}.toJson(), "{}"},
        {"avatar", AvatarRequest {"data:image/jpeg;base64,AA=="}.toJson(),
         R"({"dataUrl":"data:image/jpeg;base64,AA=="})"},
        {"instant room", JoinInstantRoomRequest {"Ada"}.toJson(), R"({"displayName":"Ada"})"},
        {"message", SendMessageRequest {""}.toJson(), R"({"body":""})"},
        {"unlock", RoomLockRequest {false}.toJson(), R"({"locked":false})"},
    };
    for (const Case &c : cases) {
        // Objects are compared by members, so key order and spacing in the expected text do not
        // matter.
        EXPECT_EQ(c.encoded, object(c.expected)) << c.name;
    }
}

TEST(RoomMetadataReaders, ReadTheirOwnKeysAndNeverFail)
{
    using Reading = std::pair<bool, std::optional<QString>>;
    struct Case
    {
        std::optional<QString> metadata;
        Reading lock;
        Reading recording;
    };
    const Reading nothing {false, std::nullopt};
    // Valid JSON with both flags true, except for a high surrogate with no partner, which has no
    // valid UTF-8 form; the expected result is nothing from either reader.
    QString loneSurrogate = QStringLiteral(R"({"locked":true,"recording":true,"x":")");
    loneSurrogate.append(QChar(0xD800)).append(QStringLiteral("\"}"));
    // Each reader looks at its own keys. For the lock, an absent or null flag counts as false and
    // the name is kept, but a flag of another type drops the name too: locked "yes" with Ada reads
    // as false and no name. The bad recording value 1 empties only the recording reading and
    // leaves the lock at false with Ada.
    const Case cases[] = {
        {std::nullopt, nothing, nothing},
        {QString(), nothing, nothing},
        {QStringLiteral("not json"), nothing, nothing},
        {QStringLiteral("[true]"), nothing, nothing},
        {QStringLiteral("{}"), nothing, nothing},
        {QStringLiteral(R"({"locked":true,"lockedByName":"Ada"})"), {true, "Ada"}, nothing},
        {QStringLiteral(R"({"locked":null,"lockedByName":"Ada"})"), {false, "Ada"}, nothing},
        {QStringLiteral(R"({"locked":"yes","lockedByName":"Ada"})"), nothing, nothing},
        {QStringLiteral(R"({"locked":false,"lockedByName":"Ada"})"), {false, "Ada"}, nothing},
        {QStringLiteral(R"({"locked":true,"recording":true,"startedByName":"Bo"})"),
         {true, std::nullopt},
         {true, "Bo"}},
        {QStringLiteral(R"({"recording":1,"startedByName":"Bo","lockedByName":"Ada"})"), {false, "Ada"}, nothing},
        {QStringLiteral(R"({"recording":false,"startedByName":"Bo"})"), nothing, {false, "Bo"}},
        {loneSurrogate, nothing, nothing},
    };
    for (const Case &c : cases) {
        const std::string label = c.metadata.value_or(QStringLiteral("(absent)")).toStdString();
        EXPECT_EQ(RoomLockMetadata::parse(c.metadata), c.lock) << label;
        EXPECT_EQ(RoomRecordingMetadata::parse(c.metadata), c.recording) << label;
    }
}

} // namespace
