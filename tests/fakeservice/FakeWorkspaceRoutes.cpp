/*
 * Registers the routes for workspaces, rooms and the user's avatar, and has the call routes added
 * last. Small lambdas check access and look up the objects, then leave longer work to the
 * functions above them, which validate the JSON body, check rights and conflicts, and change the
 * shared state. Helpers named refuse... return an answer when the request must stop and nothing
 * when it may go on. The state is held by reference in the handlers and must outlive them.
 */
#include "fakeservice/FakeWorkspaceRoutes.h"

#include "fakeservice/FakeRouteKit.h"

#include <QRegularExpression>

using namespace FakeRoutes;

namespace {

using Match = QRegularExpressionMatch;

QString slugFrom(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
    // A whole run of other characters becomes one dash: "Weekly Sync!" gives "weekly-sync-", and
    // the loops below strip the dash at the end. A name without any a-z or 0-9 ends up empty,
    // which isValidSlug() rejects.
    QString slug = name.toLower().replace(separators, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-'))) {
        slug.remove(0, 1);
    }
    while (slug.endsWith(QLatin1Char('-'))) {
        slug.chop(1);
    }
    return slug;
}

QList<QJsonObject> workspaceItems(const QList<FakeWorkspace *> &workspaces)
{
    QList<QJsonObject> items;
    for (const FakeWorkspace *workspace : workspaces) {
        items.append(workspace->toJson());
    }
    return items;
}

QList<QJsonObject> roomItems(const QList<FakeRoom *> &rooms)
{
    QList<QJsonObject> items;
    for (const FakeRoom *room : rooms) {
        items.append(room->toJson());
    }
    return items;
}

// An empty result also promises that workspace is not null, which callers rely on when they
// dereference it afterwards. The null check has to come first, as roleOf() needs an object.
std::optional<FakeResponse> refuseNonMember(const FakeWorkspace *workspace, const FakeUser &user)
{
    if (!workspace) {
        return refuse(404, QStringLiteral("Workspace not found"));
    }
    if (!workspace->roleOf(user.id)) {
        return refuse(403, QStringLiteral("You are not a member of this workspace"));
    }
    return std::nullopt;
}

// Expects a room that was already found and is visible to the user; this adds the right to change
// it.
std::optional<FakeResponse> refuseNonManager(FakeWorkspaceState &state, const FakeRoom &room, const FakeUser &user)
{
    if (!state.mayManage(room, user.id)) {
        return refuse(403, QStringLiteral("Only workspace admins can change rooms"));
    }
    return std::nullopt;
}

FakeResponse createWorkspace(FakeWorkspaceState &state, const FakeRequest &request, const FakeUser &user)
{
    const auto body = jsonBody(request);
    // A body that is no JSON object leaves name as null, so it is refused here as a missing name.
    // Past this check body is known to hold an object and can be dereferenced.
    const QJsonValue name = body ? body->value(QStringLiteral("name")) : QJsonValue();
    if (!name.isString() || name.toString().trimmed().isEmpty()) {
        return invalid(QStringLiteral("name"), QStringLiteral("name must not be empty"));
    }
    const QJsonValue slugValue = body->value(QStringLiteral("slug"));
    // A missing slug is allowed and is derived from the name. An explicit null is not the same as
    // missing and is refused.
    if (!slugValue.isUndefined() && !slugValue.isString()) {
        return invalid(QStringLiteral("slug"), QStringLiteral("slug must be a text"));
    }
    const QString slug = slugValue.isString() ? slugValue.toString() : slugFrom(name.toString());
    // Checks derived slugs too, so a name such as "!!!" is answered with an error on "slug",
    // although the client sent none.
    if (!isValidSlug(slug)) {
        return invalid(QStringLiteral("slug"), QStringLiteral("slug may hold only a-z, 0-9 and single dashes"));
    }
    // A derived slug that is taken is refused as well; no other one is tried.
    if (state.workspaceBySlug(slug)) {
        return refuse(409, QStringLiteral("That slug is already taken"));
    }
    // The name was trimmed for the check alone and is stored with its spaces.
    return answer(201, state.addWorkspace(name.toString(), slug, user.id).toJson());
}

// The caller has already made sure that the user belongs to the workspace. Checks run from the
// body to the role to the slug, so a plain member who sends a bad body gets 400 rather than 403.
FakeResponse createRoom(FakeWorkspaceState &state, const FakeRequest &request, const FakeWorkspace &workspace,
                        const FakeUser &user)
{
    const auto body = jsonBody(request);
    const QJsonValue name = body ? body->value(QStringLiteral("name")) : QJsonValue();
    const QJsonValue slug = body ? body->value(QStringLiteral("slug")) : QJsonValue();
    // The defaults are null and not false, so a missing "isPersistent" fails the check below
    // instead of making a temporary room.
    const QJsonValue persistent = body ? body->value(QStringLiteral("isPersistent")) : QJsonValue();
    if (!name.isString() || name.toString().trimmed().isEmpty()) {
        return invalid(QStringLiteral("name"), QStringLiteral("name must not be empty"));
    }
    // Unlike for a workspace, the slug is required here and is not derived from the name.
    if (!slug.isString() || !isValidSlug(slug.toString())) {
        return invalid(QStringLiteral("slug"), QStringLiteral("slug may hold only a-z, 0-9 and single dashes"));
    }
    if (!persistent.isBool()) {
        return invalid(QStringLiteral("isPersistent"), QStringLiteral("isPersistent must be true or false"));
    }
    if (workspace.roleOf(user.id) == FakeRole::member) {
        return refuse(403, QStringLiteral("Only workspace admins can create rooms"));
    }
    // Looked up within this workspace, so rooms of different workspaces may share a slug.
    if (state.roomBySlug(workspace.id, slug.toString())) {
        return refuse(409, QStringLiteral("A room with that slug already exists"));
    }
    return answer(201,
                  state.addRoom(workspace.id, name.toString(), slug.toString(), user.id, persistent.toBool()).toJson());
}

// Applies the fields that are present and leaves the others alone. Every check comes before the
// first assignment, so a refused request changes nothing, even when only one of its fields was
// bad. An empty object passes and returns the room as it is.
FakeResponse updateRoom(FakeWorkspaceState &state, const FakeRequest &request, FakeRoom &room, const FakeUser &user)
{
    const auto body = jsonBody(request);
    if (!body) {
        return invalid(QStringLiteral("body"), QStringLiteral("expected a JSON object"));
    }
    const QJsonValue name = body->value(QStringLiteral("name"));
    const QJsonValue slug = body->value(QStringLiteral("slug"));
    const QJsonValue pinned = body->value(QStringLiteral("pinned"));
    // Undefined means that the key is absent. A null value is present, so it is refused as a wrong
    // type and does not clear the field.
    if (!name.isUndefined() && (!name.isString() || name.toString().trimmed().isEmpty())) {
        return invalid(QStringLiteral("name"), QStringLiteral("name must not be empty"));
    }
    if (!slug.isUndefined() && (!slug.isString() || !isValidSlug(slug.toString()))) {
        return invalid(QStringLiteral("slug"), QStringLiteral("slug may hold only a-z, 0-9 and single dashes"));
    }
    if (!pinned.isUndefined() && !pinned.isBool()) {
        return invalid(QStringLiteral("pinned"), QStringLiteral("pinned must be true or false"));
    }
    // Name and slug need the right to manage the room. A request with "pinned" alone skips this,
    // so whoever may see the room can pin it.
    if (!name.isUndefined() || !slug.isUndefined()) {
        if (auto refusal = refuseNonManager(state, room, user)) {
            return *refusal;
        }
    }
    // Comparing addresses lets a client send the room's current slug again without a conflict with
    // itself.
    if (const FakeRoom *other = slug.isString() ? state.roomBySlug(room.workspaceId, slug.toString()) : nullptr;
        other && other != &room) {
        return refuse(409, QStringLiteral("A room with that slug already exists"));
    }
    if (name.isString()) {
        room.name = name.toString();
    }
    if (slug.isString()) {
        room.slug = slug.toString();
    }
    if (pinned.isBool()) {
        // Pinning a room that is already pinned moves its time to now; false clears it.
        room.pinnedAt = pinned.toBool() ? std::optional(state.now()) : std::nullopt;
    }
    return answer(200, room.toJson());
}

FakeResponse deleteRoom(FakeWorkspaceState &state, const FakeRoom &room, const FakeUser &user)
{
    // Rights are checked before occupancy, so a user who may not manage the room gets 403 even
    // while someone is in it.
    if (auto refusal = refuseNonManager(state, room, user)) {
        return *refusal;
    }
    if (!room.participants.isEmpty()) {
        return refuse(409, QStringLiteral("Someone is still in this room"));
    }
    // The room must not be used after this call, and the answer is built without it.
    state.deleteRoom(room.id);
    return noContent();
}

FakeResponse extendExpiry(FakeWorkspaceState &state, FakeRoom &room)
{
    // Counts from the later of now and the current expiry, so time left is kept: with 10 minutes
    // to go, the new expiry is a full lifetime plus those 10 minutes away. A room that expired an
    // hour ago, or has no expiry, gets one full lifetime from now.
    const QDateTime from = std::max(state.now(), room.expiresAt.value_or(state.now()));
    room.expiresAt = from.addSecs(FakeWorkspaceState::kInstantRoomLifetimeSeconds);
    return answer(200, room.toJson());
}

FakeResponse setAvatar(const FakeRequest &request, FakeUser &user)
{
    const auto body = jsonBody(request);
    const QJsonValue dataUrl = body ? body->value(QStringLiteral("dataUrl")) : QJsonValue();
    // Looks at the prefix alone; the image data is neither decoded nor checked. A refusal returns
    // before the user is touched, so the earlier avatar stays.
    if (!dataUrl.isString() || !dataUrl.toString().startsWith(QLatin1String("data:image/"))) {
        return invalid(QStringLiteral("dataUrl"), QStringLiteral("dataUrl must be a data:image address"));
    }
    user.avatarUrl = dataUrl.toString();
    return answer(200, user.toJson());
}

void installWorkspaceLookups(FakeService &service, FakeWorkspaceState &state)
{
    service.route("GET", QStringLiteral("/workspaces"),
                  signedIn(state, [&state](const FakeRequest &request, const Match &, FakeUser &user) {
                      return page(request, workspaceItems(state.workspacesOf(user.id)));
                  }));
    service.route("POST", QStringLiteral("/workspaces"),
                  signedIn(state, [&state](const FakeRequest &request, const Match &, FakeUser &user) {
                      return createWorkspace(state, request, user);
                  }));
    // Has to be registered before "/workspaces/<id>/rooms": the path "/workspaces/by-slug/rooms"
    // fits both patterns, and the first one added wins. Here it means the workspace with the slug
    // "rooms".
    service.route("GET", QStringLiteral("/workspaces/by-slug/") + kSegment,
                  signedIn(state, [&state](const FakeRequest &, const Match &match, FakeUser &user) {
                      const FakeWorkspace *workspace = state.workspaceBySlug(match.captured(1));
                      if (auto refusal = refuseNonMember(workspace, user)) {
                          return *refusal;
                      }
                      return answer(200, workspace->toJson());
                  }));
    // arg() replaces both %1 markers at once, which gives two captures: first the workspace slug,
    // then the room slug.
    service.route("GET", QStringLiteral("/workspaces/by-slug/%1/rooms/by-slug/%1").arg(kSegment),
                  signedIn(state, [&state](const FakeRequest &, const Match &match, FakeUser &user) {
                      const FakeWorkspace *workspace = state.workspaceBySlug(match.captured(1));
                      // Membership is settled before the room lookup, so an outsider gets the same
                      // 403 whether or not the room exists.
                      if (auto refusal = refuseNonMember(workspace, user)) {
                          return *refusal;
                      }
                      const FakeRoom *room = state.roomBySlug(workspace->id, match.captured(2));
                      return room ? answer(200, room->toJson()) : refuse(404, QStringLiteral("Room not found"));
                  }));
    // Answers with detailJson() for the asking user, where the lookup by slug gives the shorter
    // toJson() form that the list uses too.
    service.route("GET", QStringLiteral("/workspaces/") + kSegment,
                  signedIn(state, [&state](const FakeRequest &, const Match &match, FakeUser &user) {
                      const FakeWorkspace *workspace = state.workspace(match.captured(1));
                      if (auto refusal = refuseNonMember(workspace, user)) {
                          return *refusal;
                      }
                      return answer(200, workspace->detailJson(user.id));
                  }));
    service.route("GET", QStringLiteral("/workspaces/%1/rooms").arg(kSegment),
                  signedIn(state, [&state](const FakeRequest &request, const Match &match, FakeUser &user) {
                      const FakeWorkspace *workspace = state.workspace(match.captured(1));
                      if (auto refusal = refuseNonMember(workspace, user)) {
                          return *refusal;
                      }
                      // The id comes from the workspace found above, which refuseNonMember() has
                      // shown to be there.
                      return page(request, roomItems(state.roomsOf(workspace->id)));
                  }));
    service.route("POST", QStringLiteral("/workspaces/%1/rooms").arg(kSegment),
                  signedIn(state, [&state](const FakeRequest &request, const Match &match, FakeUser &user) {
                      const FakeWorkspace *workspace = state.workspace(match.captured(1));
                      if (auto refusal = refuseNonMember(workspace, user)) {
                          return *refusal;
                      }
                      return createRoom(state, request, *workspace, user);
                  }));
}

void installRoomRoutes(FakeService &service, FakeWorkspaceState &state)
{
    const QString roomPath = QStringLiteral("/rooms/") + kSegment;
    service.route("GET", roomPath,
                  onVisibleRoom(state, [](const FakeRequest &, const Match &, FakeRoom &room, FakeUser &) {
                      return answer(200, room.toJson());
                  }));
    // No check for managers here, since the right needed depends on the fields in the body;
    // updateRoom() decides.
    service.route(
        "PATCH", roomPath,
        onVisibleRoom(state, [&state](const FakeRequest &request, const Match &, FakeRoom &room, FakeUser &user) {
            return updateRoom(state, request, room, user);
        }));
    service.route("DELETE", roomPath,
                  onVisibleRoom(state, [&state](const FakeRequest &, const Match &, FakeRoom &room, FakeUser &user) {
                      return deleteRoom(state, room, user);
                  }));
    service.route("POST", roomPath + QStringLiteral("/invite-code"),
                  onVisibleRoom(state, [&state](const FakeRequest &, const Match &, FakeRoom &room, FakeUser &user) {
                      if (auto refusal = refuseNonManager(state, room, user)) {
                          return *refusal;
                      }
                      // Replaces the room's code, so the room no longer carries the earlier one.
                      // The check above must stay in front, as seeing a room is not enough to
                      // change its code.
                      room.inviteCode = state.newInviteCode();
                      return answer(200, room.toJson());
                  }));
    service.route("POST", roomPath + QStringLiteral("/expiry"),
                  onVisibleRoom(state, [&state](const FakeRequest &, const Match &, FakeRoom &room, FakeUser &user) {
                      // extendExpiry() checks no rights itself and relies on this.
                      if (auto refusal = refuseNonManager(state, room, user)) {
                          return *refusal;
                      }
                      return extendExpiry(state, room);
                  }));
}

void installAvatarRoutes(FakeService &service, FakeWorkspaceState &state)
{
    service.route("PUT", QStringLiteral("/me/avatar"),
                  signedIn(state, [&state](const FakeRequest &request, const Match &, FakeUser &user) {
                      FakeResponse response = setAvatar(request, user);
                      // The callback is optional, so it is tested before the call.
                      if (state.avatarChanged) {
                          state.avatarChanged(user);
                      }
                      return response;
                  }));
    service.route("DELETE", QStringLiteral("/me/avatar"),
                  signedIn(state, [&state](const FakeRequest &, const Match &, FakeUser &user) {
                      // Cleared before the callback runs, so the callback sees the user without an
                      // avatar. Deleting when none is set gives 204 as well.
                      user.avatarUrl.reset();
                      if (state.avatarChanged) {
                          state.avatarChanged(user);
                      }
                      return noContent();
                  }));
}

} // namespace

// Called once from the service's constructor. The first three groups start with different paths,
// "/workspaces", "/rooms" and "/me", so their order among themselves does not matter; the order
// inside installWorkspaceLookups() does.
void installWorkspaceRoutes(FakeService &service, FakeWorkspaceState &state)
{
    installWorkspaceLookups(service, state);
    installRoomRoutes(service, state);
    installAvatarRoutes(service, state);
    installCallRoutes(service, state);
}
