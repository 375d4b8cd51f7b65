/*
 * Builds JSON answers and wraps route handlers in the checks they share. signedIn() turns the
 * bearer token into a user, and onVisibleRoom() adds the room lookup on top of it, so a handler
 * runs once these have passed. Both hold the state by reference and look up users and rooms anew
 * for each request, so the state must outlive the routes. page() cuts a list by the values
 * queryValue() reads.
 */
#include "fakeservice/FakeRouteKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

const QByteArray kBearer = "Bearer ";
constexpr int kMaxPageSize = 100;

} // namespace

namespace FakeRoutes {

FakeResponse answer(int status, const QJsonObject &body)
{
    return FakeResponse::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

FakeResponse noContent()
{
    return FakeResponse::json(204, {});
}

FakeResponse refuse(int status, const QString &message, const QString &code)
{
    QJsonObject body {{QStringLiteral("message"), message}};
    // The key is left out rather than sent empty.
    if (!code.isEmpty()) {
        body.insert(QStringLiteral("code"), code);
    }
    return answer(status, body);
}

FakeResponse invalid(const QString &field, const QString &problem)
{
    return answer(400,
                  {
                      {QStringLiteral("message"), problem},
                      {QStringLiteral("errors"), QJsonObject {{field, QJsonArray {problem}}}},
                  });
}

FakeService::Route signedIn(FakeWorkspaceState &state, UserRoute route)
{
    return [&state, route = std::move(route)](const FakeRequest &request, const QRegularExpressionMatch &match) {
        const QByteArray authorization = request.header("Authorization");
        // The prefix is matched with its case and its space, so "bearer x" gets the 401 below
        // without a token lookup.
        FakeUser *user = authorization.startsWith(kBearer)
            ? state.userForToken(QString::fromUtf8(authorization.mid(kBearer.size()).trimmed()))
            : nullptr;
        if (!user) {
            return refuse(401, QStringLiteral("Sign in to continue"), QStringLiteral("signInRequired"));
        }
        return route(request, match, *user);
    };
}

std::optional<QJsonObject> jsonBody(const FakeRequest &request)
{
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

std::optional<QString> queryValue(const FakeRequest &request, const QString &key)
{
    const QUrlQuery query(request.query());
    // Tells a missing key from an empty one: "?limit=" yields an empty string, which page()
    // refuses as no number instead of taking its default.
    if (!query.hasQueryItem(key)) {
        return std::nullopt;
    }
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

FakeResponse page(const FakeRequest &request, const QList<QJsonObject> &items)
{
    bool limitIsNumber = false;
    const int limit
        = queryValue(request, QStringLiteral("limit")).value_or(QString::number(kMaxPageSize)).toInt(&limitIsNumber);
    if (!limitIsNumber || limit < 1 || limit > kMaxPageSize) {
        return invalid(QStringLiteral("limit"), QStringLiteral("limit must be between 1 and 100"));
    }
    bool cursorIsNumber = true;
    const qsizetype start
        = queryValue(request, QStringLiteral("cursor")).value_or(QStringLiteral("0")).toLongLong(&cursorIsNumber);
    // A cursor is the offset of the page's first item. One equal to the list's size is accepted
    // and gives an empty page.
    if (!cursorIsNumber || start < 0 || start > items.size()) {
        return invalid(QStringLiteral("cursor"), QStringLiteral("unknown cursor"));
    }
    QJsonArray pageItems;
    for (const QJsonObject &item : items.mid(start, limit)) {
        pageItems.append(item);
    }
    QJsonObject body {{QStringLiteral("items"), pageItems}};
    // With 250 items and a limit of 100 the pages hand out "100", then "200"; the last holds 50
    // items and no cursor, since 200 + 100 is past the end.
    if (start + limit < items.size()) {
        body.insert(QStringLiteral("nextCursor"), QString::number(start + limit));
    }
    return answer(200, body);
}

bool isValidSlug(const QString &slug)
{
    // Dashes must stand between letters or digits: "a-b" passes, "-a" and "a--b" do not.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+(?:-[a-z0-9]+)*$"));
    return pattern.match(slug).hasMatch();
}

FakeService::Route onVisibleRoom(FakeWorkspaceState &state, RoomRoute route)
{
    // signedIn() is the outer check, so a request without a user gets 401 whether or not the room
    // exists.
    return signedIn(state,
                    [&state, route = std::move(route)](const FakeRequest &request, const QRegularExpressionMatch &match,
                                                       FakeUser &user) {
                        FakeRoom *room = state.room(match.captured(1));
                        if (!room) {
                            return refuse(404, QStringLiteral("Room not found"));
                        }
                        if (!state.maySee(*room, user.id)) {
                            return refuse(403, QStringLiteral("You are not a member of this workspace"));
                        }
                        return route(request, match, *room, user);
                    });
}

} // namespace FakeRoutes
