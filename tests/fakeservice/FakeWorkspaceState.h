#pragma once

#include "fakeservice/FakeMediaServer.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <optional>

// The media address a grant of the fake names: this prefix followed by the
// room id. The in-process media room recognises addresses of this form and
// joins its loopback hub for that room instead of reaching a media server.
inline const QString kLoopbackMediaAddressPrefix = QStringLiteral("loopback://media/");

struct FakeUser
{
    QString id;
    QString email;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    std::optional<QDateTime> verifiedAt;
    QDateTime createdAt;

    QString displayName() const;
    QJsonObject toJson() const;
};

namespace FakeRole {
inline const QString member = QStringLiteral("MEMBER");
inline const QString admin = QStringLiteral("ADMIN");
inline const QString owner = QStringLiteral("OWNER");
} // namespace FakeRole

struct FakeMembership
{
    QString userId;
    QString role;
};

struct FakeWorkspace
{
    QString id;
    QString name;
    QString slug;
    QDateTime createdAt;
    QList<FakeMembership> members;

    std::optional<QString> roleOf(const QString &userId) const;
    QJsonObject toJson() const;
    // The viewer's own membership comes first: the client reads its role there.
    QJsonObject detailJson(const QString &viewerId) const;
};

struct FakeRoom
{
    QString id;
    QString workspaceId;
    QString name;
    QString slug;
    bool isPersistent = true;
    std::optional<QString> inviteCode;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> pinnedAt;
    bool locked = false;
    std::optional<QString> lockedBy;
    QString createdBy;
    QDateTime createdAt;

    // Identities in the call now; a grant puts its holder here.
    QStringList participants;
    // Names given by those who joined through an instant-room code.
    QMap<QString, QString> guestNames;
    // Users let in past the lock by an approved knock.
    QSet<QString> admitted;

    QJsonObject toJson() const;
};

struct FakeChatMessage
{
    QString id;
    QString roomId;
    QString userId;
    QString body;
    QDateTime createdAt;
};

struct FakeKnock
{
    QString roomId;
    QString userId;
    QDateTime at;
    std::optional<bool> approved;
};

struct FakeRecording
{
    QString roomId;
    QString startedBy;
    QDateTime startedAt;
    std::optional<QDateTime> stoppedAt;
};

// What the fake service knows about users, workspaces, rooms and calls. Tests
// set it up and read it back; the routes answer from it.
class FakeWorkspaceState
{
public:
    static constexpr qint64 kInstantRoomLifetimeSeconds = 24 * 60 * 60;

    QDateTime now() const;

    FakeUser &addUser(const QString &email, std::optional<QString> name = std::nullopt);
    // A user whose id is already decided (an account of the sign-in routes).
    FakeUser &addUser(FakeUser user);
    FakeUser *user(const QString &id);

    // Until the sign-in routes issue tokens, any non-empty bearer token that
    // was not accepted for someone else stands for this user.
    void setSignedInUser(const QString &userId) { m_signedInUserId = userId; }
    void acceptToken(const QString &token, const QString &userId) { m_tokens.insert(token, userId); }
    // Tokens accepted by acceptToken() first; then, once the sign-in routes
    // are installed, only their live access tokens; without them, any other
    // token stands for the signed-in user.
    FakeUser *userForToken(const QString &token);
    // The user id a token issued by the sign-in routes stands for; set by
    // those routes, none without them.
    std::function<std::optional<QString>(const QString &token)> identifyToken;
    // Told of a user whose avatar a request changed, so that the sign-in
    // routes' own record of the account ("/me") says the same.
    std::function<void(const FakeUser &user)> avatarChanged;

    FakeWorkspace &addWorkspace(const QString &name, const QString &slug, const QString &ownerId);
    void addMember(const QString &workspaceId, const QString &userId, const QString &role);
    FakeWorkspace *workspace(const QString &id);
    FakeWorkspace *workspaceBySlug(const QString &slug);
    QList<FakeWorkspace *> workspacesOf(const QString &userId);

    FakeRoom &addRoom(const QString &workspaceId, const QString &name, const QString &slug, const QString &createdBy,
                      bool isPersistent = true);
    FakeRoom *room(const QString &id);
    FakeRoom *roomBySlug(const QString &workspaceId, const QString &slug);
    FakeRoom *roomByInviteCode(const QString &code);
    QList<FakeRoom *> roomsOf(const QString &workspaceId);
    // By value: callers pass the id of the very room that goes.
    void deleteRoom(QString id);
    QString newInviteCode();

    FakeChatMessage &addMessage(const QString &roomId, const QString &userId, const QString &body);
    // Newest first: a first page is the latest history.
    QList<const FakeChatMessage *> messagesOf(const QString &roomId) const;
    QJsonObject messageJson(const FakeChatMessage &message);

    FakeKnock &addKnock(const QString &roomId, const QString &userId);
    // What the room's people answer; an approval lets the knocker's next
    // grant request in.
    void answerKnock(const QString &roomId, const QString &userId, bool approved);
    const std::list<FakeKnock> &knocks() const { return m_knocks; }

    void startRecording(FakeRoom &room, const QString &userId);
    void stopRecording(const FakeRoom &room);
    bool isRecording(const QString &roomId) const;
    const std::list<FakeRecording> &recordings() const { return m_recordings; }

    // The media server the grants point at; none means the loopback media room.
    void setMediaServer(std::optional<FakeMediaServer> server) { m_mediaServer = std::move(server); }
    const std::optional<FakeMediaServer> &mediaServer() const { return m_mediaServer; }
    // A service whose media tokens name no one leaves the media server only
    // the account id to show.
    void setMediaTokensNameNobody(bool nameNobody) { m_mediaTokensNameNobody = nameNobody; }
    bool mediaTokensNameNobody() const { return m_mediaTokensNameNobody; }

    // The network group the media server tells everyone a participant sits
    // in: as a real service does, the address the user's client comes from,
    // so people behind one office router share one group. Computers on one
    // machine all come from loopback: a group set for a user places that user
    // elsewhere.
    void setNetworkGroup(const QString &userId, const QString &group) { m_networkGroups.insert(userId, group); }
    QString networkGroupOf(const QString &userId, const QHostAddress &from) const;

    // The roles of the room's workspace decide; a guest who came in by a code
    // may do neither.
    bool mayManage(const FakeRoom &room, const QString &userId);
    // Members see a room; a guest sees the room whose call it is in.
    bool maySee(const FakeRoom &room, const QString &userId);

private:
    QString nextId(const char *prefix);

    int m_lastId = 0;
    std::list<FakeUser> m_users;
    std::list<FakeWorkspace> m_workspaces;
    std::list<FakeRoom> m_rooms;
    std::list<FakeChatMessage> m_messages;
    std::list<FakeKnock> m_knocks;
    std::list<FakeRecording> m_recordings;
    QMap<QString, QString> m_tokens;
    QString m_signedInUserId;
    std::optional<FakeMediaServer> m_mediaServer;
    QHash<QString, QString> m_networkGroups;
    bool m_mediaTokensNameNobody = false;
};
