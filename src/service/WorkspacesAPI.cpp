/*
 * Implements the paged lists and the workspace, room and avatar calls on top of one sending
 * routine. A single call builds its path, goes through request to send, and decodes the answer; a
 * list call goes through fetchAllPages, which calls send once for each page. Both send and
 * fetchAllPages are static and take their arguments by value, so their coroutine frames own all
 * they need across suspensions and do not depend on the WorkspacesAPI object staying alive.
 */
#include "service/WorkspacesAPI.h"

#include "service/Paginated.h"
#include "service/PathSegment.h"
#include "service/QueryValue.h"
#include "service/RequestBodies.h"

WorkspacesAPI::WorkspacesAPI(APIClient api, AccessTokenProvider accessToken)
    : m_api(std::move(api))
    , m_accessToken(std::move(accessToken))
{
}

QCoro::Task<QByteArray> WorkspacesAPI::request(const QString &method, const QString &path,
                                               std::optional<QJsonObject> body) const
{
    // Not a coroutine itself: the members and the referenced strings are copied into send's frame
    // before this returns, so none of them has to outlive the wait.
    return send(m_api, m_accessToken, method, path, std::move(body));
}

QCoro::Task<QByteArray> WorkspacesAPI::send(APIClient api, AccessTokenProvider accessToken, QString method,
                                            QString path, std::optional<QJsonObject> body)
{
    // Awaited first, so a provider that throws ends the call before anything is sent.
    const QString token = co_await accessToken();
    co_return co_await api.sendReturningData(std::move(method), std::move(path), std::move(body), token);
}

template<typename T> QCoro::Task<QList<T>> WorkspacesAPI::listAll(const QString &path) const
{
    return fetchAllPages<T>(m_api, m_accessToken, path);
}

// Pages strictly one after another, each with a token of its own; a failed
// page fails the whole list, so no partial list reaches the caller.
template<typename T>
QCoro::Task<QList<T>> WorkspacesAPI::fetchAllPages(APIClient api, AccessTokenProvider accessToken, QString path)
{
    QList<T> items;
    std::optional<QString> cursor;
    // When the 50th page still offers a cursor, the loop simply ends and the items gathered so far
    // are returned without an error.
    for (int page = 1; page <= kMaxPages; ++page) {
        QString query = QStringLiteral("?limit=%1").arg(kPageSize);
        // The first request is "?limit=100" alone. The cursor is text from the service, so it is
        // encoded before it joins the query.
        if (cursor) {
            query += QStringLiteral("&cursor=") + QueryValue::encode(*cursor);
        }
        const QByteArray answer = co_await send(api, accessToken, QStringLiteral("GET"), path + query, std::nullopt);
        Paginated<T> result = decode<Paginated<T>>(answer);
        items.append(std::move(result.items));
        // Only a missing cursor ends the list early; an empty page that still names one is
        // followed.
        if (!result.nextCursor) {
            break;
        }
        cursor = std::move(result.nextCursor);
    }
    co_return items;
}

QCoro::Task<QList<Workspace>> WorkspacesAPI::listWorkspaces() const
{
    return listAll<Workspace>(QStringLiteral("/workspaces"));
}

QCoro::Task<QList<Room>> WorkspacesAPI::listRooms(QString workspaceId) const
{
    const QString path = QStringLiteral("/workspaces/") + PathSegment::encode(workspaceId) + QStringLiteral("/rooms");
    // Awaiting here makes this a coroutine, so an exception from PathSegment::encode reaches the
    // caller through the task.
    co_return co_await listAll<Room>(path);
}

QCoro::Task<Workspace> WorkspacesAPI::createWorkspace(QString name, std::optional<QString> slug) const
{
    const CreateWorkspaceRequest body {std::move(name), std::move(slug)};
    co_return decode<Workspace>(co_await request(QStringLiteral("POST"), QStringLiteral("/workspaces"), body.toJson()));
}

QCoro::Task<Workspace> WorkspacesAPI::workspace(QString slug) const
{
    const QString path = QStringLiteral("/workspaces/by-slug/") + PathSegment::encode(slug);
    co_return decode<Workspace>(co_await request(QStringLiteral("GET"), path));
}

QCoro::Task<Room> WorkspacesAPI::room(QString workspaceSlug, QString roomSlug) const
{
    // Each slug is encoded on its own, which keeps the fixed parts between them in place.
    const QString path = QStringLiteral("/workspaces/by-slug/") + PathSegment::encode(workspaceSlug)
        + QStringLiteral("/rooms/by-slug/") + PathSegment::encode(roomSlug);
    co_return decode<Room>(co_await request(QStringLiteral("GET"), path));
}

QCoro::Task<Room> WorkspacesAPI::room(QString id) const
{
    const QString path = QStringLiteral("/rooms/") + PathSegment::encode(id);
    co_return decode<Room>(co_await request(QStringLiteral("GET"), path));
}

QCoro::Task<WorkspaceDetail> WorkspacesAPI::workspaceDetail(QString id) const
{
    const QString path = QStringLiteral("/workspaces/") + PathSegment::encode(id);
    co_return decode<WorkspaceDetail>(co_await request(QStringLiteral("GET"), path));
}

QCoro::Task<Room> WorkspacesAPI::regenerateInviteCode(QString roomId) const
{
    const QString path = QStringLiteral("/rooms/") + PathSegment::encode(roomId) + QStringLiteral("/invite-code");
    // The new code arrives in the returned room; Room values held elsewhere keep the old one.
    co_return decode<Room>(co_await request(QStringLiteral("POST"), path));
}

QCoro::Task<Room> WorkspacesAPI::extendExpiry(QString roomId) const
{
    const QString path = QStringLiteral("/rooms/") + PathSegment::encode(roomId) + QStringLiteral("/expiry");
    co_return decode<Room>(co_await request(QStringLiteral("POST"), path));
}

QCoro::Task<> WorkspacesAPI::deleteRoom(QString id) const
{
    const QString path = QStringLiteral("/rooms/") + PathSegment::encode(id);
    // The answer's body is dropped, so finishing without an exception is the sign of success.
    co_await request(QStringLiteral("DELETE"), path);
}

QCoro::Task<User> WorkspacesAPI::setAvatar(QString dataURL) const
{
    const AvatarRequest body {std::move(dataURL)};
    // decode calls User::fromJson with its default coding, so the dates in this answer must be
    // ISO-8601 texts.
    co_return decode<User>(co_await request(QStringLiteral("PUT"), QStringLiteral("/me/avatar"), body.toJson()));
}

QCoro::Task<> WorkspacesAPI::removeAvatar() const
{
    co_await request(QStringLiteral("DELETE"), QStringLiteral("/me/avatar"));
}
