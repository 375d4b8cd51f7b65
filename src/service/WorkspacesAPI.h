#pragma once

#include "foundation/JsonReader.h"
#include "service/APIClient.h"
#include "service/AccessTokenProvider.h"
#include "service/ChatMessage.h"
#include "service/KnockResult.h"
#include "service/LiveKitGrant.h"
#include "service/RecordingResult.h"
#include "service/Room.h"
#include "service/User.h"
#include "service/Workspace.h"
#include "service/WorkspaceDetail.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <QString>

#include <QCoroTask>

#include <optional>

// The service's REST endpoints beyond sign-in and preferences. A copyable
// value: copies share the client's session and the token provider.
//
// Every operation is one request: it builds its path, asks the provider for
// a token once, sends, and decodes the answer. The provider's error, an
// APIError or a DecodingError reaches the caller unchanged; nothing retries
// and nothing logs. Values from outside input go into paths one segment each
// (see PathSegment); a value that cannot be one fails before a token is asked
// for.
class WorkspacesAPI
{
public:
    static constexpr int kPageSize = 100;
    // A service that keeps offering pages must not keep the client paging;
    // what the bound leaves out is simply not listed.
    static constexpr int kMaxPages = 50;

    WorkspacesAPI(APIClient api, AccessTokenProvider accessToken);

    const APIClient &api() const { return m_api; }
    const AccessTokenProvider &accessToken() const { return m_accessToken; }

    // Workspaces and rooms.
    QCoro::Task<QList<Workspace>> listWorkspaces() const;
    QCoro::Task<QList<Room>> listRooms(QString workspaceId) const;
    QCoro::Task<Workspace> createWorkspace(QString name, std::optional<QString> slug) const;
    QCoro::Task<Workspace> workspace(QString slug) const;
    QCoro::Task<Room> room(QString workspaceSlug, QString roomSlug) const;
    QCoro::Task<Room> room(QString id) const;
    QCoro::Task<WorkspaceDetail> workspaceDetail(QString id) const;
    QCoro::Task<Room> regenerateInviteCode(QString roomId) const;
    QCoro::Task<Room> extendExpiry(QString roomId) const;
    QCoro::Task<> deleteRoom(QString id) const;

    // The signed-in user's avatar; dataURL is a "data:image/…" address.
    QCoro::Task<User> setAvatar(QString dataURL) const;
    QCoro::Task<> removeAvatar() const;

    // One call.
    QCoro::Task<LiveKitGrant> livekitToken(QString roomId) const;
    QCoro::Task<LiveKitGrant> instantRoomToken(QString code, QString displayName) const;
    QCoro::Task<KnockResult> knock(QString roomId) const;
    QCoro::Task<RecordingResult> setRecording(bool on, QString roomId) const;
    QCoro::Task<> removeParticipant(QString roomId, QString identity, QString actorIdentity) const;
    QCoro::Task<> setRoomLock(QString roomId, bool locked) const;
    QCoro::Task<ChatMessage> sendMessage(QString roomId, QString body) const;
    // The first page only: the latest history the chat log needs.
    QCoro::Task<QList<ChatMessage>> listMessages(QString roomId, int limit) const;

    // The calling pattern of every endpoint, for the endpoint sets of the
    // subsystems above: one token, one request, the body of a 2xx answer.
    // Starts at once with copies of the client and the provider, so an
    // operation reads `this` only before its first suspension.
    QCoro::Task<QByteArray> request(const QString &method, const QString &path,
                                    std::optional<QJsonObject> body = std::nullopt) const;

    template<typename T> static T decode(const QByteArray &answer)
    {
        return T::fromJson(JsonReader::fromDocument(answer));
    }

private:
    template<typename T> QCoro::Task<QList<T>> listAll(const QString &path) const;

    static QCoro::Task<QByteArray> send(APIClient api, AccessTokenProvider accessToken, QString method, QString path,
                                        std::optional<QJsonObject> body);
    template<typename T>
    static QCoro::Task<QList<T>> fetchAllPages(APIClient api, AccessTokenProvider accessToken, QString path);

    APIClient m_api;
    AccessTokenProvider m_accessToken;
};
