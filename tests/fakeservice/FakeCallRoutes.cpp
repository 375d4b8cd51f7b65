/*
 * Serves a room's call: media tokens by room or invite code, knocking, locking, recording,
 * removing people and chat. installCallRoutes binds each path to a handler, and the wrappers
 * onVisibleRoom and signedIn hand it the user and, for room paths, the room, so what it changes
 * there shows in later requests. Both ways of joining end in grant, which puts the user into
 * room.participants. Locking, recording, posting and removing people check that list first, so a
 * client has to fetch a token before it can do them.
 */
#include "fakeservice/FakeRouteKit.h"
#include "support/LoopbackMediaToken.h"

#include <QJsonDocument>

namespace FakeRoutes {

namespace {

using Match = QRegularExpressionMatch;

// What the media server tells everyone about a participant: the avatar,
// whether they created the room and the network group, in the keys the call
// engine reads.
QString participantMetadata(const FakeRoom &room, const FakeUser &user, const QString &networkGroup)
{
    QJsonObject metadata {{QStringLiteral("creator"), room.createdBy == user.id},
                          {QStringLiteral("networkGroupId"), networkGroup}};
    // Without an avatar the key is left out rather than sent as null.
    if (user.avatarUrl) {
        metadata.insert(QStringLiteral("avatarUrl"), *user.avatarUrl);
    }
    return QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
}

// Inside a locked room are those already in its call, whoever locked it and
// those whose knock was approved.
bool mayEnter(const FakeRoom &room, const QString &userId)
{
    // Counting those already in the call lets someone fetch a second token after the room was
    // locked around them.
    return !room.locked || room.participants.contains(userId) || room.lockedBy == userId
        || room.admitted.contains(userId);
}

// Seats the user in the call and answers with a media token. displayName is set only for joins by
// invite code; otherwise the token carries the user's own name.
FakeResponse grant(FakeWorkspaceState &state, const FakeRequest &request, FakeRoom &room, const FakeUser &user,
                   const std::optional<QString> &displayName)
{
    // This has to run before the user is appended below: mayEnter lets every participant in, so
    // the other order would open any locked room.
    if (!mayEnter(room, user.id)) {
        return refuse(409, QStringLiteral("This room is locked"), QStringLiteral("roomLocked"));
    }
    // A repeated token request keeps a single entry per user.
    if (!room.participants.contains(user.id)) {
        room.participants.append(user.id);
    }
    const bool mayManage = state.mayManage(room, user.id);
    // The nameless setting wins over everything: with displayName "Ana" the token's name is empty,
    // while the answer still repeats "Ana" as displayName.
    const QString name = state.mediaTokensNameNobody() ? QString() : displayName.value_or(user.displayName());
    // With a media server configured, it signs the token and gives its own address; otherwise both
    // token and address are loopback ones, the address ending in the room id.
    const std::optional<FakeMediaServer> &server = state.mediaServer();
    QJsonObject body {
        {QStringLiteral("token"),
         server ? server->signToken(user.id, name, room.id,
                                    participantMetadata(room, user, state.networkGroupOf(user.id, request.peer)),
                                    state.now())
                : LoopbackMediaToken {user.id, name, room.id}.encoded()},
        {QStringLiteral("url"), server ? server->url.toString() : kLoopbackMediaAddressPrefix + room.id},
        {QStringLiteral("identity"), user.id},
        {QStringLiteral("roomId"), room.id},
        {QStringLiteral("canRecord"), mayManage},
        {QStringLiteral("canLock"), mayManage},
    };
    if (displayName) {
        body.insert(QStringLiteral("displayName"), *displayName);
    }
    return answer(200, body);
}

// Checks the name before the code, so a blank name on an unknown link is answered as a displayName
// error, not as 404.
FakeResponse joinByCode(FakeWorkspaceState &state, const FakeRequest &request, const QString &code, FakeUser &user)
{
    const auto body = jsonBody(request);
    // A missing or unreadable body becomes a null value, which fails the string test below like a
    // wrong type does.
    const QJsonValue displayName = body ? body->value(QStringLiteral("displayName")) : QJsonValue();
    if (!displayName.isString() || displayName.toString().trimmed().isEmpty()) {
        return invalid(QStringLiteral("displayName"), QStringLiteral("displayName must not be empty"));
    }
    FakeRoom *room = state.roomByInviteCode(code);
    // Unknown and expired codes get the same answer. The expiry moment itself is already too late:
    // a link that expires at 12:00 is refused at 12:00. A room without an expiry date passes.
    if (!room || (room->expiresAt && *room->expiresAt <= state.now())) {
        return refuse(404, QStringLiteral("This link is not valid any more"));
    }
    const FakeWorkspace *workspace = state.workspace(room->workspaceId);
    // Only people without a role in the workspace are noted as guests. The name is kept as typed,
    // since trimming serves the emptiness test alone, and it is noted even if grant then finds the
    // room locked.
    if (!workspace || !workspace->roleOf(user.id)) {
        room->guestNames.insert(user.id, displayName.toString());
    }
    return grant(state, request, *room, user, displayName.toString());
}

// An empty result means the caller may go on; otherwise it holds the answer to send back.
std::optional<FakeResponse> refuseOutsider(const FakeRoom &room, const FakeUser &user)
{
    if (!room.participants.contains(user.id)) {
        return refuse(403, QStringLiteral("Join the call first"), QStringLiteral("notInRoom"));
    }
    return std::nullopt;
}

// Presence is tested first, so an admin who is not in the call gets notInRoom rather than the
// message about admins.
std::optional<FakeResponse> refuseUnlessManager(FakeWorkspaceState &state, const FakeRoom &room, const FakeUser &user)
{
    if (auto refusal = refuseOutsider(room, user)) {
        return refusal;
    }
    if (!state.mayManage(room, user.id)) {
        return refuse(403, QStringLiteral("Only workspace admins can do this"));
    }
    return std::nullopt;
}

FakeResponse knock(FakeWorkspaceState &state, const FakeRoom &room, const FakeUser &user)
{
    if (!room.locked) {
        return refuse(409, QStringLiteral("This room is not locked"), QStringLiteral("roomNotLocked"));
    }
    // The knock is recorded even when nobody is there to hear it; "delivered" only reports whether
    // someone other than the knocker is in the call.
    state.addKnock(room.id, user.id);
    const bool someoneInside = std::any_of(room.participants.begin(), room.participants.end(),
                                           [&user](const QString &identity) { return identity != user.id; });
    return answer(200, {{QStringLiteral("delivered"), someoneInside}});
}

// Validates the body, then the caller's rights, and changes the room only after both, so a refused
// request leaves the lock as it was.
FakeResponse setLock(FakeWorkspaceState &state, const FakeRequest &request, FakeRoom &room, const FakeUser &user)
{
    const auto body = jsonBody(request);
    const QJsonValue locked = body ? body->value(QStringLiteral("locked")) : QJsonValue();
    // Only a JSON boolean counts; 1 or "true" is refused rather than converted.
    if (!locked.isBool()) {
        return invalid(QStringLiteral("locked"), QStringLiteral("locked must be true or false"));
    }
    if (auto refusal = refuseUnlessManager(state, room, user)) {
        return *refusal;
    }
    room.locked = locked.toBool();
    // Locking an already locked room passes lockedBy to the latest caller, and with it the right
    // to enter that mayEnter grants.
    room.lockedBy = room.locked ? std::optional(user.id) : std::nullopt;
    // Approved knocks last for one locking: after an unlock and a new lock, someone admitted
    // earlier who is not in the call has to knock again.
    if (!room.locked) {
        room.admitted.clear();
    }
    return answer(200, {{QStringLiteral("locked"), room.locked}});
}

// The acting identity must be the caller's own: nobody removes people in
// someone else's name.
FakeResponse removeParticipant(const FakeRequest &request, const QString &identity, FakeRoom &room,
                               const FakeUser &user)
{
    // The first failing check decides the error, going from the request to the caller to the
    // target: a caller outside the call who names an absent participant hears notInRoom, not
    // participantNotInRoom.
    const auto actor = queryValue(request, QStringLiteral("as"));
    if (!actor) {
        return invalid(QStringLiteral("as"), QStringLiteral("as must name the acting participant"));
    }
    if (*actor != user.id) {
        return refuse(403, QStringLiteral("You can only act as yourself"));
    }
    if (auto refusal = refuseOutsider(room, user)) {
        return *refusal;
    }
    if (identity == *actor) {
        return refuse(400, QStringLiteral("Leave the call instead"), QStringLiteral("cannotRemoveSelf"));
    }
    if (!room.participants.contains(identity)) {
        return refuse(404, QStringLiteral("That participant is not in the call"),
                      QStringLiteral("participantNotInRoom"));
    }
    // Reached only for a creator who is in the call; an absent one was answered with 404 above.
    if (identity == room.createdBy) {
        return refuse(403, QStringLiteral("The room's creator cannot be removed"),
                      QStringLiteral("cannotRemoveCreator"));
    }
    room.participants.removeAll(identity);
    return noContent();
}

FakeResponse postMessage(FakeWorkspaceState &state, const FakeRequest &request, const FakeRoom &room,
                         const FakeUser &user)
{
    const auto body = jsonBody(request);
    const QJsonValue text = body ? body->value(QStringLiteral("body")) : QJsonValue();
    // Text of nothing but spaces is refused, but accepted text is stored untrimmed.
    if (!text.isString() || text.toString().trimmed().isEmpty()) {
        return invalid(QStringLiteral("body"), QStringLiteral("body must not be empty"));
    }
    if (auto refusal = refuseOutsider(room, user)) {
        return *refusal;
    }
    return answer(201, state.messageJson(state.addMessage(room.id, user.id, text.toString())));
}

QList<QJsonObject> messageItems(FakeWorkspaceState &state, const FakeRoom &room)
{
    QList<QJsonObject> items;
    for (const FakeChatMessage *message : state.messagesOf(room.id)) {
        items.append(state.messageJson(*message));
    }
    return items;
}

} // namespace

// The handlers keep references to the service and the state, so both must outlive the installed
// routes.
void installCallRoutes(FakeService &service, FakeWorkspaceState &state)
{
    // kSegment brings a capture group of its own: in room paths the room is group 1, so whatever
    // follows, such as start or stop or a participant's identity, is group 2.
    const QString roomPath = QStringLiteral("/rooms/") + kSegment;
    service.route(
        "POST", roomPath + QStringLiteral("/livekit-token"),
        onVisibleRoom(state, [&state](const FakeRequest &request, const Match &, FakeRoom &room, FakeUser &user) {
            return grant(state, request, room, user, std::nullopt);
        }));
    service.route("POST", QStringLiteral("/i/%1/livekit-token").arg(kSegment),
                  signedIn(state, [&state](const FakeRequest &request, const Match &match, FakeUser &user) {
                      return joinByCode(state, request, match.captured(1), user);
                  }));
    service.route("POST", roomPath + QStringLiteral("/knock"),
                  onVisibleRoom(state, [&state](const FakeRequest &, const Match &, FakeRoom &room, FakeUser &user) {
                      return knock(state, room, user);
                  }));
    service.route(
        "POST", roomPath + QStringLiteral("/recording/(start|stop)"),
        onVisibleRoom(state, [&state](const FakeRequest &, const Match &match, FakeRoom &room, FakeUser &user) {
            if (auto refusal = refuseUnlessManager(state, room, user)) {
                return *refusal;
            }
            if (match.captured(2) == QLatin1String("start")) {
                state.startRecording(room, user.id);
            } else {
                state.stopRecording(room);
            }
            return answer(200, {{QStringLiteral("recording"), state.isRecording(room.id)}});
        }));
    service.route(
        "POST", roomPath + QStringLiteral("/lock"),
        onVisibleRoom(state,
                      [&state, &service](const FakeRequest &request, const Match &, FakeRoom &room, FakeUser &user) {
                          FakeResponse response = setLock(state, request, room, user);
                          // Only a successful change is announced to the workspace, after setLock
                          // has stored it, so the event carries the new value. Setting the same
                          // value again is announced too.
                          if (response.status == 200) {
                              service.presence().broadcast(room.workspaceId, QStringLiteral("room:lock"),
                                                           QJsonObject {{QStringLiteral("roomId"), room.id},
                                                                        {QStringLiteral("locked"), room.locked}});
                          }
                          return response;
                      }));
    service.route(
        "DELETE", roomPath + QStringLiteral("/participants/") + kSegment,
        onVisibleRoom(state, [](const FakeRequest &request, const Match &match, FakeRoom &room, FakeUser &user) {
            return removeParticipant(request, match.captured(2), room, user);
        }));
    service.route(
        "POST", roomPath + QStringLiteral("/messages"),
        onVisibleRoom(state, [&state](const FakeRequest &request, const Match &, FakeRoom &room, FakeUser &user) {
            return postMessage(state, request, room, user);
        }));
    // Reading needs only a visible room, whereas posting also requires being in the call.
    service.route("GET", roomPath + QStringLiteral("/messages"),
                  onVisibleRoom(state, [&state](const FakeRequest &request, const Match &, FakeRoom &room, FakeUser &) {
                      return page(request, messageItems(state, room));
                  }));
}

} // namespace FakeRoutes
