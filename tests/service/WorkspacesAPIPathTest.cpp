/*
 * Checks how values from outside are placed in request paths. A table pairs operations with the
 * target each should request, and the tests run the whole table with ordinary, reserved, dot-only
 * and empty values. Escaping is judged by the raw target the fake recorded, not by its answer,
 * while values refused up front must fail before the token provider runs. The token counter and
 * the request log live in the fixture, so a loop resets them where it counts per case.
 */
#include "service/WorkspacesAPIFixture.h"

namespace {

using Operation = std::function<QCoro::Task<>(const WorkspacesAPI &, QString)>;

// Gives operations with different result types one signature, so that a single table can hold
// them. The returned lambda is itself a coroutine: value is kept in its frame, but api is only a
// reference and the captured operation lives in the lambda, so both must outlive the task.
template<typename T> Operation discarding(std::function<QCoro::Task<T>(const WorkspacesAPI &, QString)> operation)
{
    return [operation](const WorkspacesAPI &api, QString value) -> QCoro::Task<> {
        co_await operation(api, std::move(value));
    };
}

// An operation reduced to its one varying value. The other arguments are fixed in the table, which
// is why removeParticipant and the room lookup by slugs have a row for each position.
struct PathCase
{
    const char *name;
    Operation operation;
    // Where the value goes: %1 stands for it, encoded.
    const char *target;
};

// Every operation that puts an outside value into its path.
QList<PathCase> operationsTakingAValue()
{
    using API = const WorkspacesAPI &;
    return {
        {"livekitToken", discarding<LiveKitGrant>([](API api, QString v) { return api.livekitToken(v); }),
         "/rooms/%1/livekit-token"},
        {"instantRoomToken",
         discarding<LiveKitGrant>([](API api, QString v) { return api.instantRoomToken(v, "Ada"); }),
         "/i/%1/livekit-token"},
        {"knock", discarding<KnockResult>([](API api, QString v) { return api.knock(v); }), "/rooms/%1/knock"},
        {"setRecording", discarding<RecordingResult>([](API api, QString v) { return api.setRecording(false, v); }),
         "/rooms/%1/recording/stop"},
        {"removeParticipant room",
         discarding<void>([](API api, QString v) { return api.removeParticipant(v, "u2", "u1"); }),
         "/rooms/%1/participants/u2?as=u1"},
        {"removeParticipant identity",
         discarding<void>([](API api, QString v) { return api.removeParticipant("r1", v, "u1"); }),
         "/rooms/r1/participants/%1?as=u1"},
        {"setRoomLock", discarding<void>([](API api, QString v) { return api.setRoomLock(v, true); }),
         "/rooms/%1/lock"},
        {"sendMessage", discarding<ChatMessage>([](API api, QString v) { return api.sendMessage(v, "hi"); }),
         "/rooms/%1/messages"},
        {"listMessages", discarding<QList<ChatMessage>>([](API api, QString v) { return api.listMessages(v, 50); }),
         "/rooms/%1/messages?limit=50"},
        {"listRooms", discarding<QList<Room>>([](API api, QString v) { return api.listRooms(v); }),
         "/workspaces/%1/rooms?limit=100"},
        {"workspace", discarding<Workspace>([](API api, QString v) { return api.workspace(v); }),
         "/workspaces/by-slug/%1"},
        {"room by workspace slug", discarding<Room>([](API api, QString v) { return api.room(v, "lab"); }),
         "/workspaces/by-slug/%1/rooms/by-slug/lab"},
        {"room by room slug", discarding<Room>([](API api, QString v) { return api.room("acme", v); }),
         "/workspaces/by-slug/acme/rooms/by-slug/%1"},
        {"room by id", discarding<Room>([](API api, QString v) { return api.room(v); }), "/rooms/%1"},
        {"workspaceDetail", discarding<WorkspaceDetail>([](API api, QString v) { return api.workspaceDetail(v); }),
         "/workspaces/%1"},
        {"regenerateInviteCode", discarding<Room>([](API api, QString v) { return api.regenerateInviteCode(v); }),
         "/rooms/%1/invite-code"},
        {"extendExpiry", discarding<Room>([](API api, QString v) { return api.extendExpiry(v); }), "/rooms/%1/expiry"},
        {"deleteRoom", discarding<void>([](API api, QString v) { return api.deleteRoom(v); }), "/rooms/%1"},
    };
}

using WorkspacesAPIPathTest = WorkspacesAPIFixture;

TEST_F(WorkspacesAPIPathTest, EveryInsertedValueStaysOneSegment)
{
    struct Value
    {
        const char *raw;
        const char *encoded;
    };
    // A percent sign is escaped too, so 50% becomes 50%25 and can't be read as the start of an
    // escape. In ../x the dots stay and only the slash changes, which is enough to keep it one
    // segment.
    const Value values[] = {
        {"r1", "r1"}, {"a/b", "a%2Fb"}, {"a?b", "a%3Fb"}, {"a#b", "a%23b"}, {"50%", "50%25"}, {"../x", "..%2Fx"},
    };
    for (const PathCase &c : operationsTakingAValue()) {
        for (const Value &value : values) {
            SCOPED_TRACE(std::string(c.name) + " with " + value.raw);
            service.clearRequests();
            try {
                // The temporary from api() lives until the end of this full expression, so the
                // task must be awaited here and not stored for later.
                await(c.operation(api(), QString::fromUtf8(value.raw)));
            } catch (const APIError &) {
                // The fake refuses most of these values; only the path matters.
            }
            ASSERT_EQ(service.requests().size(), 1);
            // arg() fills the %1 of the template and doesn't rescan what it inserted, so
            // /rooms/%1/knock with a%2Fb gives /rooms/a%2Fb/knock.
            EXPECT_EQ(QString::fromUtf8(service.requests().first().target),
                      QString::fromUtf8(c.target).arg(QLatin1String(value.encoded)));
        }
    }
}

TEST_F(WorkspacesAPIPathTest, DotSegmentsAndEmptyValuesFailBeforeATokenIsAskedFor)
{
    for (const PathCase &c : operationsTakingAValue()) {
        for (const char *value : {"", ".", ".."}) {
            SCOPED_TRACE(std::string(c.name) + " with \"" + value + '"');
            tokenRequests = 0;
            const APIError error = awaitError<APIError>(c.operation(api(), QString::fromUtf8(value)));
            // Status 0 marks an error raised by the client itself, with no HTTP answer behind it.
            EXPECT_EQ(error.status(), 0);
            EXPECT_EQ(error.message(), QStringLiteral("Malformed path segment: \"%1\"").arg(QLatin1String(value)));
            EXPECT_EQ(tokenRequests, 0);
        }
    }
    // The log isn't cleared in the loops, so this one check covers all the cases.
    EXPECT_TRUE(service.requests().isEmpty());
}

// A pasted link's instant-room code must not carry the user's token to
// another endpoint, here one that would stop the room's recording.
TEST_F(WorkspacesAPIPathTest, AHostileInstantRoomCodeReachesOnlyTheInstantRoomEndpoint)
{
    FakeWorkspaceState &state = service.workspaceState();
    room().participants.append(ada);
    // A running recording is what a misdirected request would stop, so its survival is the
    // evidence checked at the end.
    state.startRecording(room(), ada);

    // This code is already escaped and the next one is plain. Escaping must act on both as given:
    // %2F turns into %252F, and / into %2F. Left bare, the closing ? would push the /livekit-token
    // suffix into a query.
    const QString hop = QStringLiteral("..%2F..%2Frooms%2F") + roomId + QStringLiteral("%2Frecording%2Fstop%3F");
    const QString decodedHop = QStringLiteral("../../rooms/") + roomId + QStringLiteral("/recording/stop?");
    const struct
    {
        QString code;
        QString target;
    } cases[] = {
        {hop, "/i/..%252F..%252Frooms%252F" + roomId + "%252Frecording%252Fstop%253F/livekit-token"},
        {decodedHop, "/i/..%2F..%2Frooms%2F" + roomId + "%2Frecording%2Fstop%3F/livekit-token"},
    };
    for (const auto &c : cases) {
        service.clearRequests();
        // 404 is the instant-room endpoint's answer to a code it doesn't know.
        EXPECT_EQ(awaitError<APIError>(api().instantRoomToken(c.code, "Ada")).status(), 404);
        ASSERT_EQ(service.requests().size(), 1);
        EXPECT_EQ(QString::fromUtf8(service.requests().first().target), c.target);
    }
    EXPECT_TRUE(state.isRecording(roomId));
}

TEST_F(WorkspacesAPIPathTest, AFailingTokenProviderEndsEveryOperationWithItsErrorAndSendsNothing)
{
    tokenFails = true;
    for (const PathCase &c : operationsTakingAValue()) {
        SCOPED_TRACE(c.name);
        // roomId is a well-formed segment, so the call gets past the path check and reaches the
        // failing provider.
        awaitError<TokenUnavailable>(c.operation(api(), roomId));
    }
    // These operations put no outside value into their path, so the table doesn't hold them.
    awaitError<TokenUnavailable>(api().listWorkspaces());
    awaitError<TokenUnavailable>(api().createWorkspace("Beta", {}));
    awaitError<TokenUnavailable>(api().setAvatar("data:image/png;base64,AA"));
    awaitError<TokenUnavailable>(api().removeAvatar());
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
