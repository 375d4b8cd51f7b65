#pragma once

#include "fakeservice/FakeService.h"
#include "fakeservice/FakeWorkspaceState.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the workspace and call routes of the fake share: the service's answer
// and error bodies, the bearer check, paging and room visibility.
namespace FakeRoutes {

// One path segment of a route pattern.
inline const QString kSegment = QStringLiteral("([^/]+)");

FakeResponse answer(int status, const QJsonObject &body);
FakeResponse noContent();
// The service's error body: a "message", and a "code" where clients act on it.
FakeResponse refuse(int status, const QString &message, const QString &code = {});
// 400 with the field's problem under "errors", as the service validates.
FakeResponse invalid(const QString &field, const QString &problem);

using UserRoute = std::function<FakeResponse(const FakeRequest &, const QRegularExpressionMatch &, FakeUser &)>;
// Answers 401 unless "Authorization" carries "Bearer " and a token that
// stands for a known user.
FakeService::Route signedIn(FakeWorkspaceState &state, UserRoute route);

// The body as one JSON object; nothing when it is anything else.
std::optional<QJsonObject> jsonBody(const FakeRequest &request);
std::optional<QString> queryValue(const FakeRequest &request, const QString &key);

// A page of items out of "limit" (1 to 100) and the opaque "cursor" the
// previous page handed out.
FakeResponse page(const FakeRequest &request, const QList<QJsonObject> &items);

bool isValidSlug(const QString &slug);

using RoomRoute
    = std::function<FakeResponse(const FakeRequest &, const QRegularExpressionMatch &, FakeRoom &, FakeUser &)>;
// A route whose first capture is a room id: 404 for an unknown room, 403 for
// one the user may not see; otherwise the handler gets the room.
FakeService::Route onVisibleRoom(FakeWorkspaceState &state, RoomRoute route);

void installCallRoutes(FakeService &service, FakeWorkspaceState &state);

} // namespace FakeRoutes
