/*
 * Runs the client's operations against the fake service and checks both directions: what goes out
 * as method, target, headers and body, and what comes back as models or errors. Tests act through
 * api() and then compare the result with the fake's own state, or with an answer scripted for one
 * request. The fixture's token member decides who is calling, so assigning it switches the user
 * for later calls. Several tests and both case tables build up call state step by step (joined,
 * locked, recording), so their steps can't be reordered freely.
 */
#include "service/WorkspacesAPIFixture.h"

#include <QJsonDocument>

namespace {

using Call = std::function<void(const WorkspacesAPI &)>;

// One call and the request it should produce. A row may leave out the token, in which case Ada
// makes the call.
struct RequestCase
{
    const char *name;
    Call call;
    QByteArray method;
    QString target;
    // nullopt means that the request must have neither a body nor a Content-Type, which differs
    // from an empty JSON object.
    std::optional<QJsonObject> body;
    QString token = QStringLiteral("tok-ada");
};

// Text that doesn't parse gives an empty object and no error, so a typing slip in an expected body
// shows up only as a mismatch.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Hides the result type so that calls of different kinds fit in one table. The call blocks until
// the task ends and drops its result, while a failure still leaves as an exception for the caller
// to catch.
template<typename T> Call awaiting(std::function<QCoro::Task<T>(const WorkspacesAPI &)> operation)
{
    return [operation](const WorkspacesAPI &api) { await(operation(api)); };
}

class WorkspacesAPITest : public WorkspacesAPIFixture
{
protected:
    // Sets the fixture's shared token rather than one bound to the returned object. The provider
    // reads the member when a request needs it, so the change also reaches API objects made
    // earlier and lasts until the next assignment.
    WorkspacesAPI apiAs(const QString &userToken)
    {
        token = userToken;
        return api();
    }
};

TEST_F(WorkspacesAPITest, EveryOperationSendsItsMethodPathHeadersAndBody)
{
    FakeWorkspaceState &state = service.workspaceState();
    // A room made with false as its last argument is the kind joined by code, and its invite code
    // is the value that goes into the /i/ path.
    const QString instantCode = *state.addRoom(workspaceId, "Quick", "quick", ada, false).inviteCode;
    // Kept apart for the deletion case, since nobody joins it: the service refuses to delete a
    // room in use, and the checks at the end still need the main room.
    const QString emptyRoom = state.addRoom(workspaceId, "Den", "den", ada).id;
    // Local copies let the table's lambdas capture the ids by value.
    const QString r = roomId;
    const QString w = workspaceId;
    const QString avatar = QStringLiteral("data:image/jpeg;base64,/9j/AA==");

    // In order: each case leaves the state the next one needs.
    const RequestCase cases[] = {
        {"listWorkspaces", awaiting<QList<Workspace>>([](auto &api) { return api.listWorkspaces(); }), "GET",
         "/workspaces?limit=100", std::nullopt},
        {"listRooms", awaiting<QList<Room>>([w](auto &api) { return api.listRooms(w); }), "GET",
         "/workspaces/" + w + "/rooms?limit=100", std::nullopt},
        {"createWorkspace without slug", awaiting<Workspace>([](auto &api) { return api.createWorkspace("Beta", {}); }),
         "POST", "/workspaces", object(R"({"name":"Beta"})")},
        {"createWorkspace with slug",
         awaiting<Workspace>([](auto &api) { return api.createWorkspace("Gamma", QStringLiteral("gamma-team")); }),
         "POST", "/workspaces", object(R"({"name":"Gamma","slug":"gamma-team"})")},
        {"workspace by slug", awaiting<Workspace>([](auto &api) { return api.workspace("acme"); }), "GET",
         "/workspaces/by-slug/acme", std::nullopt},
        {"room by slugs", awaiting<Room>([](auto &api) { return api.room("acme", "lab"); }), "GET",
         "/workspaces/by-slug/acme/rooms/by-slug/lab", std::nullopt},
        {"room by id", awaiting<Room>([r](auto &api) { return api.room(r); }), "GET", "/rooms/" + r, std::nullopt},
        {"workspaceDetail", awaiting<WorkspaceDetail>([w](auto &api) { return api.workspaceDetail(w); }), "GET",
         "/workspaces/" + w, std::nullopt},
        {"regenerateInviteCode", awaiting<Room>([r](auto &api) { return api.regenerateInviteCode(r); }), "POST",
         "/rooms/" + r + "/invite-code", std::nullopt},
        {"extendExpiry", awaiting<Room>([r](auto &api) { return api.extendExpiry(r); }), "POST",
         "/rooms/" + r + "/expiry", std::nullopt},
        {"setAvatar", awaiting<User>([avatar](auto &api) { return api.setAvatar(avatar); }), "PUT", "/me/avatar",
         QJsonObject {{"dataUrl", avatar}}},
        {"removeAvatar", awaiting<void>([](auto &api) { return api.removeAvatar(); }), "DELETE", "/me/avatar",
         std::nullopt},
        {"livekitToken", awaiting<LiveKitGrant>([r](auto &api) { return api.livekitToken(r); }), "POST",
         "/rooms/" + r + "/livekit-token", std::nullopt},
        {"instantRoomToken",
         awaiting<LiveKitGrant>([instantCode](auto &api) { return api.instantRoomToken(instantCode, "Ada L."); }),
         "POST", "/i/" + instantCode + "/livekit-token", object(R"({"displayName":"Ada L."})")},
        {"lock", awaiting<void>([r](auto &api) { return api.setRoomLock(r, true); }), "POST", "/rooms/" + r + "/lock",
         object(R"({"locked":true})")},
        {"knock", awaiting<KnockResult>([r](auto &api) { return api.knock(r); }), "POST", "/rooms/" + r + "/knock",
         std::nullopt, "tok-bo"},
        {"start recording", awaiting<RecordingResult>([r](auto &api) { return api.setRecording(true, r); }), "POST",
         "/rooms/" + r + "/recording/start", std::nullopt},
        {"stop recording", awaiting<RecordingResult>([r](auto &api) { return api.setRecording(false, r); }), "POST",
         "/rooms/" + r + "/recording/stop", std::nullopt},
        {"sendMessage", awaiting<ChatMessage>([r](auto &api) { return api.sendMessage(r, "hello"); }), "POST",
         "/rooms/" + r + "/messages", object(R"({"body":"hello"})")},
        {"listMessages", awaiting<QList<ChatMessage>>([r](auto &api) { return api.listMessages(r, 50); }), "GET",
         "/rooms/" + r + "/messages?limit=50", std::nullopt},
        {"unlock", awaiting<void>([r](auto &api) { return api.setRoomLock(r, false); }), "POST",
         "/rooms/" + r + "/lock", object(R"({"locked":false})")},
        {"Bo joins", awaiting<LiveKitGrant>([r](auto &api) { return api.livekitToken(r); }), "POST",
         "/rooms/" + r + "/livekit-token", std::nullopt, "tok-bo"},
        {"removeParticipant", awaiting<void>([this](auto &api) { return api.removeParticipant(roomId, bo, ada); }),
         "DELETE", "/rooms/" + r + "/participants/" + bo + "?as=" + ada, std::nullopt},
        {"deleteRoom", awaiting<void>([emptyRoom](auto &api) { return api.deleteRoom(emptyRoom); }), "DELETE",
         "/rooms/" + emptyRoom, std::nullopt},
    };
    // The order follows the service's rules. Ada's livekitToken puts her in the call, which
    // locking, recording and chatting need; the lock comes before Bo's knock, as knocking on an
    // open room is refused; the unlock comes before Bo joins, and he must have joined before he
    // can be removed.
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the counter start afresh for each case, so the checks for exactly one
        // request and one token don't count earlier cases.
        service.clearRequests();
        tokenRequests = 0;
        try {
            c.call(apiAs(c.token));
        } catch (const APIError &error) {
            // A refusal is recorded without leaving the loop, so the request that was sent is
            // still compared below and the later cases still run.
            ADD_FAILURE() << "refused: " << error.message().toStdString();
        }
        EXPECT_EQ(tokenRequests, 1);
        ASSERT_EQ(service.requests().size(), 1);
        expectRequest(service.requests().first(), c.method, c.target, c.token, c.body);
    }
    // These two checks show that the last two calls took effect on the service and weren't merely
    // well formed.
    EXPECT_EQ(state.room(emptyRoom), nullptr);
    EXPECT_FALSE(state.room(roomId)->participants.contains(bo));
}

TEST_F(WorkspacesAPITest, WorkspaceAndRoomAnswersDecodeIntoTheModels)
{
    FakeWorkspaceState &state = service.workspaceState();
    // The creation time is set by the fake, so the expected model takes it from there instead of
    // from a fixed string.
    const FakeWorkspace &acme = *state.workspace(workspaceId);
    const Workspace expectedWorkspace {acme.id, "Acme", "acme", acme.createdAt};
    EXPECT_EQ(await(api().listWorkspaces()), QList<Workspace> {expectedWorkspace});
    EXPECT_EQ(await(api().workspace("acme")), expectedWorkspace);

    const Room lab = await(api().room(roomId));
    // The invite code and creation time are read from the live room. The whole model is compared,
    // so a field that was decoded wrongly or left at its default would show.
    EXPECT_EQ(lab,
              (Room {roomId, workspaceId, "Lab", "lab", true, room().inviteCode, std::nullopt, std::nullopt, false,
                     room().createdAt}));
    EXPECT_EQ(await(api().room("acme", "lab")), lab);
    EXPECT_EQ(await(api().listRooms(workspaceId)), QList<Room> {lab});

    // lab was decoded before this call and keeps the old code, while room() reads the current
    // state. Comparing with both proves that the code changed and that the answer carries the new
    // one.
    const Room renewed = await(api().regenerateInviteCode(roomId));
    EXPECT_NE(renewed.inviteCode, lab.inviteCode);
    EXPECT_EQ(renewed.inviteCode, room().inviteCode);
    const Room extended = await(api().extendExpiry(roomId));
    // Stops the test here if there is no expiry, because the next line dereferences it.
    ASSERT_TRUE(extended.expiresAt.has_value());
    EXPECT_EQ(*extended.expiresAt, *room().expiresAt);

    // Without a slug the service derives one from the name, here "Beta Team" to "beta-team", and
    // the client must decode the slug it was given.
    const Workspace created = await(api().createWorkspace("Beta Team", {}));
    EXPECT_EQ(created.slug, QStringLiteral("beta-team"));
    EXPECT_EQ(state.workspaceBySlug("beta-team")->roleOf(ada), FakeRole::owner);

    token = QStringLiteral("tok-bo");
    const WorkspaceDetail detail = await(api().workspaceDetail(workspaceId));
    EXPECT_EQ(detail.id, workspaceId);
    // List comparison depends on order: the member entry is expected before the owner entry,
    // although the fixture makes Ada the owner before it adds Bo.
    EXPECT_EQ(detail.members, (QList<WorkspaceDetail::Membership> {{WorkspaceRole::member}, {WorkspaceRole::owner}}));
}

// With a media server configured, the grant sends the client there with a
// LiveKit token naming the user and the room; the signature itself is checked
// by the media server double's own tests.
TEST_F(WorkspacesAPITest, GrantPointsAtTheConfiguredMediaServer)
{
    // Must come before the token call, since a grant points at the loopback address when no media
    // server is set.
    service.workspaceState().setMediaServer(
        FakeMediaServer {QUrl("ws://127.0.0.1:7880"), "devkey", "a-development-secret-of-32-chars"});
    const LiveKitGrant grant = await(api().livekitToken(roomId));
    EXPECT_EQ(grant.url, QStringLiteral("ws://127.0.0.1:7880"));
    const QStringList parts = grant.token.split('.');
    // A signed JWT has three parts separated by dots: header, claims and signature. The check also
    // guards the index 1 used below for the claims.
    ASSERT_EQ(parts.size(), 3);
    const QJsonObject claims
        = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
    EXPECT_EQ(claims.value("iss").toString(), QStringLiteral("devkey"));
    EXPECT_EQ(claims.value("sub").toString(), ada);
    EXPECT_EQ(claims.value("name").toString(), QStringLiteral("Ada"));
    EXPECT_EQ(claims.value("video").toObject().value("room").toString(), roomId);
    EXPECT_TRUE(claims.value("video").toObject().value("roomJoin").toBool());
    // A missing claim reads as 0, so if both were absent the comparison would be 0 > 0 and fail.
    EXPECT_GT(claims.value("exp").toInteger(), claims.value("iat").toInteger());
}

// The media server tells everyone the network group each participant's
// client comes from: two computers behind one address share one, and a user
// placed elsewhere does not.
TEST_F(WorkspacesAPITest, GrantPlacesTheUserInTheNetworkGroupOfItsAddress)
{
    FakeWorkspaceState &state = service.workspaceState();
    state.setMediaServer(FakeMediaServer {QUrl("ws://127.0.0.1:7880"), "devkey", "a-development-secret-of-32-chars"});
    // Asks for a new grant at each call, for whichever user token names at that moment. An ASSERT
    // can't be used in a lambda that returns a value, so value(1) gives an empty string for a
    // token without a second part, and the comparisons then fail.
    const auto networkGroupOfGrant = [this] {
        const QStringList parts = await(api().livekitToken(roomId)).token.split('.');
        const QJsonObject claims
            = QJsonDocument::fromJson(QByteArray::fromBase64(parts.value(1).toLatin1(), QByteArray::Base64UrlEncoding))
                  .object();
        // The metadata claim is a string that itself holds JSON, so it needs a second parse after
        // that of the claims.
        return QJsonDocument::fromJson(claims.value("metadata").toString().toUtf8())
            .object()
            .value("networkGroupId")
            .toString();
    };
    const QString adasGroup = networkGroupOfGrant();
    token = QStringLiteral("tok-bo");
    EXPECT_EQ(networkGroupOfGrant(), adasGroup) << "from the same address";
    // The test reaches the service over loopback, so that is the address the default group is made
    // from. Comparing two grants alone would also pass if both groups were empty.
    EXPECT_EQ(adasGroup, QStringLiteral("address:127.0.0.1"));

    // A group set for a user replaces the one made from the address. The text outside ASCII has to
    // survive two layers of JSON and the base64 of the token.
    state.setNetworkGroup(bo, QStringLiteral("home 🏠 منزل"));
    EXPECT_EQ(networkGroupOfGrant(), QStringLiteral("home 🏠 منزل"));
}

TEST_F(WorkspacesAPITest, CallAnswersDecodeIntoTheModels)
{
    FakeWorkspaceState &state = service.workspaceState();
    // This also puts Ada in the call, without which the lock, recording and chat steps below would
    // be refused.
    const LiveKitGrant adaGrant = await(api().livekitToken(roomId));
    EXPECT_EQ(adaGrant.url, kLoopbackMediaAddressPrefix + roomId);
    EXPECT_TRUE(adaGrant.token.startsWith(QLatin1String("loopback.")));
    EXPECT_EQ(adaGrant.identity, ada);
    EXPECT_EQ(adaGrant.roomId, roomId);
    EXPECT_TRUE(adaGrant.canRecord && adaGrant.canLock);
    // Both fields are optional and must be absent when a signed-in member joins by room id.
    EXPECT_FALSE(adaGrant.displayName || adaGrant.chatToken);

    await(api().setRoomLock(roomId, true));
    EXPECT_TRUE(room().locked);
    EXPECT_EQ(await(api().setRecording(true, roomId)), RecordingResult {true});
    EXPECT_TRUE(state.isRecording(roomId));

    const ChatMessage sent = await(api().sendMessage(roomId, "hello"));
    // Only one message has been sent so far, so first() is that one whichever way the list is
    // sorted.
    const FakeChatMessage &stored = *state.messagesOf(roomId).first();
    EXPECT_EQ(sent, (ChatMessage {stored.id, ada, "hello", stored.createdAt, "Ada", std::nullopt}));
    // The avatar changes between the two messages to show what the service does with the older
    // one.
    await(api().setAvatar("data:image/png;base64,iVBO"));
    const ChatMessage later = await(api().sendMessage(roomId, "again"));
    EXPECT_EQ(later.avatarKey, QStringLiteral("data:image/png;base64,iVBO"));
    // The list answers with the author's present avatar on older messages too, so the expected
    // copy of the first message takes the new one. The list runs from newest to oldest, hence
    // later before sentNow.
    ChatMessage sentNow = sent;
    sentNow.avatarKey = later.avatarKey;
    EXPECT_EQ(await(api().listMessages(roomId, 50)), (QList<ChatMessage> {later, sentNow}));

    token = QStringLiteral("tok-bo");
    EXPECT_EQ(await(api().knock(roomId)), KnockResult {true});
    ASSERT_EQ(state.knocks().size(), 1u);
    EXPECT_EQ(state.knocks().front().userId, bo);
    // The room is still locked from Ada's step, and a knock that is waiting for its answer doesn't
    // let Bo in.
    EXPECT_EQ(awaitError<APIError>(api().livekitToken(roomId)).code(), QStringLiteral("roomLocked"));
    // Admitting Bo lets his next token request through while the room stays locked.
    state.answerKnock(roomId, bo, true);
    const LiveKitGrant boGrant = await(api().livekitToken(roomId));
    EXPECT_EQ(boGrant.identity, bo);
    EXPECT_FALSE(boGrant.canRecord || boGrant.canLock);

    // Back to Ada, as a plain member has no right to record and the removal names her as the one
    // acting.
    token = QStringLiteral("tok-ada");
    EXPECT_EQ(await(api().setRecording(false, roomId)), RecordingResult {false});
    await(api().removeParticipant(roomId, bo, ada));
    // Bo's second token request had added him to the participants, so finding Ada alone shows that
    // the removal worked.
    EXPECT_EQ(room().participants, QStringList {ada});
}

TEST_F(WorkspacesAPITest, AGuestJoinsAnInstantRoomByCodeUnderTheNameGiven)
{
    FakeWorkspaceState &state = service.workspaceState();
    const FakeRoom &quick = state.addRoom(workspaceId, "Quick", "quick", ada, false);
    // Cy has an account and a token but is never added to the workspace, so the invite code is the
    // only way in.
    const QString cy = state.addUser("cy@example.com").id;
    state.acceptToken("tok-cy", cy);
    token = QStringLiteral("tok-cy");

    const LiveKitGrant grant = await(api().instantRoomToken(*quick.inviteCode, "Visitor Cy"));
    EXPECT_EQ(grant.roomId, quick.id);
    EXPECT_EQ(grant.displayName, QStringLiteral("Visitor Cy"));
    // Taking the token made the guest a participant, which sending a message requires. The author
    // name then comes from the name given on joining, while the identity stays the account's id.
    const ChatMessage message = await(api().sendMessage(quick.id, "hi all"));
    EXPECT_EQ(message.authorIdentity, cy);
    EXPECT_EQ(message.authorName, QStringLiteral("Visitor Cy"));
    EXPECT_EQ(message.avatarKey, std::nullopt);
}

TEST_F(WorkspacesAPITest, AvatarAnswersAreTheUserAsTheServiceHoldsIt)
{
    const User user = await(api().setAvatar("data:image/jpeg;base64,AA=="));
    // A reference into the live state and not a copy, so the check after removeAvatar() sees the
    // change.
    const FakeUser &stored = *service.workspaceState().user(ada);
    EXPECT_EQ(user,
              (User {ada, "ada@example.com", "Ada", "data:image/jpeg;base64,AA==", std::nullopt, stored.createdAt}));
    await(api().removeAvatar());
    EXPECT_EQ(stored.avatarUrl, std::nullopt);

    // A scripted answer takes the place of the fake's usual one. It lacks createdAt, a field the
    // User model requires, so decoding fails and names that key even though the status is 200.
    service.script("PUT", "/me/avatar", FakeResponse::json(200, R"({"id":"u1","email":"a@b"})"));
    EXPECT_EQ(awaitError<DecodingError>(api().setAvatar("data:image/jpeg;base64,AA==")).codingPath(),
              QStringLiteral("createdAt"));
}

TEST_F(WorkspacesAPITest, OperationsWithoutAResultAcceptAny2xxAnswer)
{
    const QString lock = "/rooms/" + roomId + "/lock";
    // One answer has no body and the other has one that isn't JSON. An operation that tried to
    // decode either would throw and fail the test.
    for (const auto &answer : {FakeResponse::json(204, {}), FakeResponse::json(200, "not json at all")}) {
        service.script("DELETE", "/rooms/r9", answer);
        service.script("DELETE", "/me/avatar", answer);
        service.script("POST", lock, answer);
        // Scripts are matched on the decoded path without its query, so the space is written
        // plainly here although the request carries %20.
        service.script("DELETE", "/rooms/r1/participants/guest 1", answer);
        await(api().deleteRoom("r9"));
        await(api().removeAvatar());
        await(api().setRoomLock(roomId, false));
        await(api().removeParticipant("r1", "guest 1", "a&b"));
    }
    // The & in the acting user's id must be escaped as %26; left bare, it would end the value at
    // "a" and start another parameter.
    EXPECT_EQ(service.requests().last().target, "/rooms/r1/participants/guest%201?as=a%26b");
}

TEST_F(WorkspacesAPITest, PlainValuesKeepTheirUsualEncoding)
{
    // The scripted answer gives a slug with a space something to return, so the successful lookup
    // and its escaped target can both be checked.
    service.script(
        "GET", "/workspaces/by-slug/my team",
        FakeResponse::json(200, R"({"id":"w9","name":"T","slug":"my team","createdAt":"2026-01-01T00:00:00Z"})"));
    EXPECT_EQ(await(api().workspace("my team")).id, QStringLiteral("w9"));
    EXPECT_EQ(service.requests().last().target, "/workspaces/by-slug/my%20team");

    // No workspace has this slug, so the call fails, but its target is still recorded. The ü is
    // escaped as its two UTF-8 bytes, C3 and BC.
    awaitError<APIError>(api().workspace(QStringLiteral("m\u00fcnchen")));
    EXPECT_EQ(service.requests().last().target, "/workspaces/by-slug/m%C3%BCnchen");
}

TEST_F(WorkspacesAPITest, ListMessagesReadsOnlyTheFirstPageInItsOrder)
{
    const QString path = "/rooms/" + roomId + "/messages";
    service.script("GET", path, FakeResponse::json(200, R"({"items":[]})"));
    EXPECT_TRUE(await(api().listMessages(roomId, 50)).isEmpty());

    // The newer message comes first and a further page is offered. Keeping m2 before m1 shows that
    // the client doesn't sort, and the single request shows that it doesn't follow the cursor as
    // the workspace and room lists do.
    service.script("GET", path, FakeResponse::json(200, R"({"items":[
        {"id":"m2","roomId":"r","authorIdentity":"u2","body":"b","createdAt":"2026-01-02T00:00:00Z"},
        {"id":"m1","roomId":"r","authorIdentity":"u1","body":"a","createdAt":"2026-01-01T00:00:00Z"}],
        "nextCursor":"more"})"));
    // Drops the request of the empty-list call above, which would otherwise make the final count
    // 2.
    service.clearRequests();
    const QList<ChatMessage> messages = await(api().listMessages(roomId, 50));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).id, QStringLiteral("m2"));
    EXPECT_EQ(messages.at(1).id, QStringLiteral("m1"));
    EXPECT_EQ(service.requests().size(), 1);
}

// The refusals the call engine and the windows act on, as the service words
// them.
TEST_F(WorkspacesAPITest, RefusalsCarryTheServiceStatusAndCode)
{
    FakeWorkspaceState &state = service.workspaceState();
    const QString outsider = state.addUser("eve@example.com").id;
    state.acceptToken("tok-eve", outsider);
    const QString otherWorkspace = state.addWorkspace("Other", "other", outsider).id;
    // Ada alone is in the call at the start, which is what makes Bo an outsider to it and someone
    // absent in the cases below.
    room().participants = QStringList {ada};
    const QString r = roomId;

    // A refusal to provoke. arrange changes the fake's state just before the call, and that change
    // stays in force for the rows after it.
    struct Case
    {
        const char *name;
        QString token;
        std::function<void()> arrange;
        Call call;
        int status;
        // nullopt expects an error without a code; it doesn't mean that the code goes unchecked.
        std::optional<QString> code;
    };
    const auto nothing = [] {};
    // Rows build on each other: "locked room" sets the lock and the next row lifts it, and the
    // participants set for "remove the creator" keep the room in use for the deletion row. Moving
    // a row can change which refusal it meets.
    const Case cases[] = {
        {"no token", "", nothing, awaiting<QList<Workspace>>([](auto &api) { return api.listWorkspaces(); }), 401,
         "signInRequired"},
        {"locked room", "tok-bo", [this] { room().locked = true; },
         awaiting<LiveKitGrant>([r](auto &api) { return api.livekitToken(r); }), 409, "roomLocked"},
        {"knock on an open room", "tok-bo", [this] { room().locked = false; },
         awaiting<KnockResult>([r](auto &api) { return api.knock(r); }), 409, "roomNotLocked"},
        {"message from outside the call", "tok-bo", nothing,
         awaiting<ChatMessage>([r](auto &api) { return api.sendMessage(r, "hi"); }), 403, "notInRoom"},
        {"lock from outside the call", "tok-bo", nothing,
         awaiting<void>([r](auto &api) { return api.setRoomLock(r, true); }), 403, "notInRoom"},
        {"remove oneself", "tok-ada", nothing,
         awaiting<void>([this](auto &api) { return api.removeParticipant(roomId, ada, ada); }), 400,
         "cannotRemoveSelf"},
        {"remove someone absent", "tok-ada", nothing,
         awaiting<void>([this](auto &api) { return api.removeParticipant(roomId, bo, ada); }), 404,
         "participantNotInRoom"},
        {"remove the creator", "tok-bo",
         [this] {
             // Bo has to be in the call as well, so that the refusal is about whom he removes and
             // not about his own absence.
             room().participants = QStringList {ada, bo};
         },
         awaiting<void>([this](auto &api) { return api.removeParticipant(roomId, ada, bo); }), 403,
         "cannotRemoveCreator"},
        {"act as someone else", "tok-bo", nothing,
         awaiting<void>([this](auto &api) { return api.removeParticipant(roomId, ada, ada); }), 403, std::nullopt},
        {"record without the right", "tok-bo", nothing,
         awaiting<RecordingResult>([r](auto &api) { return api.setRecording(true, r); }), 403, std::nullopt},
        {"delete a room in use", "tok-ada", nothing, awaiting<void>([r](auto &api) { return api.deleteRoom(r); }), 409,
         std::nullopt},
        {"delete as a member", "tok-bo", nothing, awaiting<void>([r](auto &api) { return api.deleteRoom(r); }), 403,
         std::nullopt},
        {"unknown workspace", "tok-ada", nothing, awaiting<Workspace>([](auto &api) { return api.workspace("nope"); }),
         404, std::nullopt},
        {"foreign workspace", "tok-ada", nothing,
         awaiting<WorkspaceDetail>([otherWorkspace](auto &api) { return api.workspaceDetail(otherWorkspace); }), 403,
         std::nullopt},
        {"foreign room", "tok-eve", nothing, awaiting<Room>([r](auto &api) { return api.room(r); }), 403, std::nullopt},
        {"unknown room", "tok-ada", nothing, awaiting<Room>([](auto &api) { return api.room("r404"); }), 404,
         std::nullopt},
        {"taken slug", "tok-ada", nothing,
         awaiting<Workspace>([](auto &api) { return api.createWorkspace("Acme", QStringLiteral("acme")); }), 409,
         std::nullopt},
        {"bad slug", "tok-ada", nothing,
         awaiting<Workspace>([](auto &api) { return api.createWorkspace("Acme", QStringLiteral("Not A Slug")); }), 400,
         std::nullopt},
        {"unknown instant room", "tok-ada", nothing,
         awaiting<LiveKitGrant>([](auto &api) { return api.instantRoomToken("nope", "Ada"); }), 404, std::nullopt},
        {"avatar that is no image", "tok-ada", nothing,
         awaiting<User>([](auto &api) { return api.setAvatar("https://example.com/a.png"); }), 400, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The empty token of the first case is still sent as a bearer header, so the 401 comes
        // from the service and not from the client.
        token = c.token;
        try {
            c.call(api());
            // Reached only when the call didn't throw, so a request that was wrongly accepted is
            // reported instead of passing unnoticed.
            ADD_FAILURE() << "succeeded";
        } catch (const APIError &error) {
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.code(), c.code);
        }
    }
    // The refused deletions must have left the room in place, and the refused creation must not
    // have taken the slug from the first workspace.
    EXPECT_NE(state.room(roomId), nullptr);
    EXPECT_EQ(state.workspaceBySlug("acme")->id, workspaceId);
}

} // namespace
