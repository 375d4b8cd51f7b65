/*
 * Keeps the fake service's data in memory and turns it into the JSON for its answers. Users,
 * workspaces, rooms, messages, knocks and recordings sit in std::list containers and refer to one
 * another by id, so an answer may need a second record looked up. Lookups of one record return a
 * pointer into those lists, or null when nothing matches; it stays good while records are added
 * and ends when that record is removed. Generated ids come from one shared counter. Permission
 * questions go from a room to its workspace and on to the user's membership there.
 */
#include "fakeservice/FakeWorkspaceState.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Converts to UTC first, so the text ends in Z and carries milliseconds whatever time zone the
// date was held in.
QString wireDate(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// An empty optional leaves the key out altogether instead of writing a JSON null, so a reader sees
// a missing field.
void insertIfPresent(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value) {
        object.insert(key, *value);
    }
}

void insertIfPresent(QJsonObject &object, const QString &key, const std::optional<QDateTime> &value)
{
    if (value) {
        object.insert(key, wireDate(*value));
    }
}

// Makes roles comparable by number: owner 3, admin 2, any other role text 1, no membership 0. A
// role text that is not known here therefore counts as a plain member, not as an outsider.
int rankOf(const std::optional<QString> &role)
{
    if (role == FakeRole::owner) {
        return 3;
    }
    if (role == FakeRole::admin) {
        return 2;
    }
    return role ? 1 : 0;
}

// Returns the address of the first match inside the list itself, so a caller can change the record
// through it. A std::list never moves its elements; with a vector, a later add could leave such
// pointers dangling.
template<typename T, typename Predicate> T *findIn(std::list<T> &items, Predicate predicate)
{
    const auto found = std::find_if(items.begin(), items.end(), predicate);
    return found == items.end() ? nullptr : &*found;
}

} // namespace

QString FakeUser::displayName() const
{
    if (name && !name->trimmed().isEmpty()) {
        return *name;
    }
    return email.section(QLatin1Char('@'), 0, 0);
}

QJsonObject FakeUser::toJson() const
{
    QJsonObject object {
        {QStringLiteral("id"), id},
        {QStringLiteral("email"), email},
        {QStringLiteral("createdAt"), wireDate(createdAt)},
    };
    insertIfPresent(object, QStringLiteral("name"), name);
    insertIfPresent(object, QStringLiteral("avatarUrl"), avatarUrl);
    insertIfPresent(object, QStringLiteral("verifiedAt"), verifiedAt);
    return object;
}

// The first membership found decides. addMember() appends without looking for an earlier entry, so
// a second role for the same user has no effect here.
std::optional<QString> FakeWorkspace::roleOf(const QString &userId) const
{
    for (const FakeMembership &membership : members) {
        if (membership.userId == userId) {
            return membership.role;
        }
    }
    return std::nullopt;
}

QJsonObject FakeWorkspace::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("slug"), slug},
        {QStringLiteral("createdAt"), wireDate(createdAt)},
    };
}

QJsonObject FakeWorkspace::detailJson(const QString &viewerId) const
{
    // Sorts a copy, so the stored order of members is the same for the next viewer.
    QList<FakeMembership> ordered = members;
    // Stable, so the others keep their order: members a, b, c seen by c come out as c, a, b. A
    // viewer who is no member changes nothing.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [&viewerId](const FakeMembership &membership) { return membership.userId == viewerId; });
    QJsonArray memberList;
    for (const FakeMembership &membership : ordered) {
        memberList.append(
            QJsonObject {{QStringLiteral("userId"), membership.userId}, {QStringLiteral("role"), membership.role}});
    }
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("slug"), slug},
        {QStringLiteral("members"), memberList},
    };
}

// Participants, guest names, admitted users, and who created or locked the room stay on the server
// side and are not part of this object.
QJsonObject FakeRoom::toJson() const
{
    QJsonObject object {
        {QStringLiteral("id"), id},
        {QStringLiteral("workspaceId"), workspaceId},
        {QStringLiteral("name"), name},
        {QStringLiteral("slug"), slug},
        {QStringLiteral("isPersistent"), isPersistent},
        {QStringLiteral("locked"), locked},
        {QStringLiteral("createdAt"), wireDate(createdAt)},
    };
    insertIfPresent(object, QStringLiteral("inviteCode"), inviteCode);
    insertIfPresent(object, QStringLiteral("expiresAt"), expiresAt);
    insertIfPresent(object, QStringLiteral("pinnedAt"), pinnedAt);
    return object;
}

QDateTime FakeWorkspaceState::now() const
{
    return QDateTime::currentDateTimeUtc();
}

// The counter is shared by all prefixes and raised before use, so numbers run on across kinds: a
// first user, workspace and room get u1, w2 and r3. Tests that spell out such ids depend on the
// order in which records are added.
QString FakeWorkspaceState::nextId(const char *prefix)
{
    return QLatin1String(prefix) + QString::number(++m_lastId);
}

FakeUser &FakeWorkspaceState::addUser(const QString &email, std::optional<QString> name)
{
    return m_users.emplace_back(FakeUser {nextId("u"), email, std::move(name), std::nullopt, std::nullopt, now()});
}

// Takes the id as given and does not check it against existing users; with a duplicate, user()
// finds the one added first.
FakeUser &FakeWorkspaceState::addUser(FakeUser user)
{
    return m_users.emplace_back(std::move(user));
}

FakeUser *FakeWorkspaceState::user(const QString &id)
{
    return findIn(m_users, [&id](const FakeUser &user) { return user.id == id; });
}

FakeUser *FakeWorkspaceState::userForToken(const QString &token)
{
    if (token.isEmpty()) {
        return nullptr;
    }
    // A token listed here is settled here: if its user id is unknown the answer is null, and the
    // later steps are not tried.
    if (m_tokens.contains(token)) {
        return user(m_tokens.value(token));
    }
    // Once this callback is set, a token it does not recognise is refused. The signed-in user
    // below is reached only while no callback is set.
    if (identifyToken) {
        const auto userId = identifyToken(token);
        return userId ? user(*userId) : nullptr;
    }
    return user(m_signedInUserId);
}

// The owner becomes the first member at once, so roleOf() and workspacesOf() know the workspace as
// theirs without a call to addMember().
FakeWorkspace &FakeWorkspaceState::addWorkspace(const QString &name, const QString &slug, const QString &ownerId)
{
    return m_workspaces.emplace_back(
        FakeWorkspace {nextId("w"), name, slug, now(), {FakeMembership {ownerId, FakeRole::owner}}});
}

// An unknown workspace id is passed over silently, and nothing is added.
void FakeWorkspaceState::addMember(const QString &workspaceId, const QString &userId, const QString &role)
{
    if (FakeWorkspace *found = workspace(workspaceId)) {
        found->members.append({userId, role});
    }
}

FakeWorkspace *FakeWorkspaceState::workspace(const QString &id)
{
    return findIn(m_workspaces, [&id](const FakeWorkspace &workspace) { return workspace.id == id; });
}

FakeWorkspace *FakeWorkspaceState::workspaceBySlug(const QString &slug)
{
    return findIn(m_workspaces, [&slug](const FakeWorkspace &workspace) { return workspace.slug == slug; });
}

QList<FakeWorkspace *> FakeWorkspaceState::workspacesOf(const QString &userId)
{
    QList<FakeWorkspace *> found;
    for (FakeWorkspace &workspace : m_workspaces) {
        if (workspace.roleOf(userId)) {
            found.append(&workspace);
        }
    }
    return found;
}

// Uses up two ids, the room's first and then its invite code's: with the counter at 4 they are r5
// and invite-6. Swapping the two calls would change both.
FakeRoom &FakeWorkspaceState::addRoom(const QString &workspaceId, const QString &name, const QString &slug,
                                      const QString &createdBy, bool isPersistent)
{
    FakeRoom &room = m_rooms.emplace_back();
    room.id = nextId("r");
    room.workspaceId = workspaceId;
    room.name = name;
    room.slug = slug;
    room.isPersistent = isPersistent;
    room.inviteCode = newInviteCode();
    // Only an instant room runs out, 24 * 60 * 60 = 86400 seconds from now; a persistent room has
    // no expiresAt, and so none in its JSON.
    if (!isPersistent) {
        room.expiresAt = now().addSecs(kInstantRoomLifetimeSeconds);
    }
    room.createdBy = createdBy;
    room.createdAt = now();
    return room;
}

FakeRoom *FakeWorkspaceState::room(const QString &id)
{
    return findIn(m_rooms, [&id](const FakeRoom &room) { return room.id == id; });
}

// Both parts must match, because rooms in different workspaces may have the same slug.
FakeRoom *FakeWorkspaceState::roomBySlug(const QString &workspaceId, const QString &slug)
{
    return findIn(m_rooms, [&](const FakeRoom &room) { return room.workspaceId == workspaceId && room.slug == slug; });
}

// A room whose inviteCode is empty matches no code at all, since an empty optional never equals a
// string.
FakeRoom *FakeWorkspaceState::roomByInviteCode(const QString &code)
{
    return findIn(m_rooms, [&code](const FakeRoom &room) { return room.inviteCode == code; });
}

QList<FakeRoom *> FakeWorkspaceState::roomsOf(const QString &workspaceId)
{
    QList<FakeRoom *> found;
    for (FakeRoom &room : m_rooms) {
        if (room.workspaceId == workspaceId) {
            found.append(&room);
        }
    }
    return found;
}

// Messages and knocks go with the room, and pointers to any of them end here; recordings stay in
// the list. The id must be a copy because the two later sweeps still compare it after the room
// that held it is gone.
void FakeWorkspaceState::deleteRoom(QString id)
{
    m_rooms.remove_if([&id](const FakeRoom &room) { return room.id == id; });
    m_messages.remove_if([&id](const FakeChatMessage &message) { return message.roomId == id; });
    m_knocks.remove_if([&id](const FakeKnock &knock) { return knock.roomId == id; });
}

QString FakeWorkspaceState::newInviteCode()
{
    return nextId("invite-");
}

FakeChatMessage &FakeWorkspaceState::addMessage(const QString &roomId, const QString &userId, const QString &body)
{
    return m_messages.emplace_back(FakeChatMessage {nextId("m"), roomId, userId, body, now()});
}

QList<const FakeChatMessage *> FakeWorkspaceState::messagesOf(const QString &roomId) const
{
    QList<const FakeChatMessage *> found;
    // Messages are appended as they come, so walking backwards gives the newest first without
    // comparing dates.
    for (auto message = m_messages.rbegin(); message != m_messages.rend(); ++message) {
        if (message->roomId == roomId) {
            found.append(&*message);
        }
    }
    return found;
}

QJsonObject FakeWorkspaceState::messageJson(const FakeChatMessage &message)
{
    QJsonObject object {
        {QStringLiteral("id"), message.id},         {QStringLiteral("roomId"), message.roomId},
        {QStringLiteral("userId"), message.userId}, {QStringLiteral("authorIdentity"), message.userId},
        {QStringLiteral("body"), message.body},     {QStringLiteral("createdAt"), wireDate(message.createdAt)},
    };
    // The author object is added only when the id belongs to a known user; otherwise the message
    // still carries the bare id in userId and authorIdentity.
    if (const FakeUser *author = user(message.userId)) {
        QJsonObject authorObject {{QStringLiteral("id"), author->id}};
        insertIfPresent(authorObject, QStringLiteral("name"), author->name);
        insertIfPresent(authorObject, QStringLiteral("avatarUrl"), author->avatarUrl);
        object.insert(QStringLiteral("author"), authorObject);
    }
    // The guest name is read from the room at the time of asking, not stored in the message, so a
    // changed name shows on older messages too.
    if (const FakeRoom *chatRoom = room(message.roomId); chatRoom && chatRoom->guestNames.contains(message.userId)) {
        object.insert(QStringLiteral("guestName"), chatRoom->guestNames.value(message.userId));
    }
    return object;
}

FakeKnock &FakeWorkspaceState::addKnock(const QString &roomId, const QString &userId)
{
    return m_knocks.emplace_back(FakeKnock {roomId, userId, now(), std::nullopt});
}

void FakeWorkspaceState::answerKnock(const QString &roomId, const QString &userId, bool approved)
{
    for (FakeKnock &knock : m_knocks) {
        // Tests whether an answer exists, not whether it was yes. A refused knock holds false,
        // which counts as answered, so a later approval does not rewrite it; every open knock of
        // this user in the room gets the same answer.
        if (knock.roomId == roomId && knock.userId == userId && !knock.approved) {
            knock.approved = approved;
        }
    }
    // Admission is kept on the room, apart from the knocks. A refusal does not take back an
    // earlier admission.
    if (FakeRoom *knockedRoom = room(roomId); knockedRoom && approved) {
        knockedRoom->admitted.insert(userId);
    }
}

// A room has at most one open recording made this way: a second start does nothing and leaves the
// first starter and start time in place.
void FakeWorkspaceState::startRecording(FakeRoom &room, const QString &userId)
{
    if (!isRecording(room.id)) {
        m_recordings.push_back(FakeRecording {room.id, userId, now(), std::nullopt});
    }
}

void FakeWorkspaceState::stopRecording(const FakeRoom &room)
{
    for (FakeRecording &recording : m_recordings) {
        // Finished recordings are skipped, so they keep the time at which they were stopped.
        if (recording.roomId == room.id && !recording.stoppedAt) {
            recording.stoppedAt = now();
        }
    }
}

bool FakeWorkspaceState::isRecording(const QString &roomId) const
{
    return std::any_of(m_recordings.begin(), m_recordings.end(), [&roomId](const FakeRecording &recording) {
        return recording.roomId == roomId && !recording.stoppedAt;
    });
}

// A group set by hand wins. Otherwise the group is built from the address alone, so two users
// whose clients share an address get equal text and thus the same group.
QString FakeWorkspaceState::networkGroupOf(const QString &userId, const QHostAddress &from) const
{
    const auto set = m_networkGroups.constFind(userId);
    if (set != m_networkGroups.cend()) {
        return *set;
    }
    // An IPv4 client reached over IPv6 is still the same address.
    bool isIPv4 = false;
    const quint32 ipv4 = from.toIPv4Address(&isIPv4);
    return QStringLiteral("address:") + (isIPv4 ? QHostAddress(ipv4).toString() : from.toString());
}

// Admin (2) and owner (3) pass, a member (1) and an outsider (0) do not. A room whose workspace
// cannot be found is managed by no one.
bool FakeWorkspaceState::mayManage(const FakeRoom &room, const QString &userId)
{
    const FakeWorkspace *home = workspace(room.workspaceId);
    return home && rankOf(home->roleOf(userId)) >= rankOf(FakeRole::admin);
}

// Any role in the workspace is enough. For others the current participants list decides, so a
// guest's view of the room ends when its id leaves that list.
bool FakeWorkspaceState::maySee(const FakeRoom &room, const QString &userId)
{
    const FakeWorkspace *home = workspace(room.workspaceId);
    return (home && home->roleOf(userId)) || room.participants.contains(userId);
}
