/*
 * Serves reads and partial updates of a single JSON object of preferences held in memory. Both
 * handlers check the Authorization header first and, on success, answer with the whole object
 * through storedAnswer(). The token is not matched to a user, so all callers share the same
 * preferences.
 */
#include "fakeservice/FakePreferencesRoutes.h"

#include "fakeservice/FakeService.h"

#include <QJsonDocument>

namespace {

const QString kPath = QStringLiteral("/me/preferences");

bool carriesBearerToken(const FakeRequest &request)
{
    const QByteArray authorization = request.header("Authorization");
    // 7 is the length of "Bearer ", so at least one byte must follow it; what the token says does
    // not matter.
    return authorization.startsWith("Bearer ") && authorization.size() > 7;
}

FakeResponse unauthorized()
{
    return FakeResponse::json(401, R"({"message":"Unauthorized"})");
}

} // namespace

FakePreferencesRoutes::FakePreferencesRoutes(FakeService *service)
    : QObject(service)
{
    // The routes die with the service, and this object with them.
    service->route("GET", kPath, [this](const FakeRequest &request, const auto &) { return read(request); });
    service->route("PATCH", kPath, [this](const FakeRequest &request, const auto &) { return patch(request); });
}

FakePreferencesRoutes &FakePreferencesRoutes::of(FakeService &service)
{
    return *service.findChild<FakePreferencesRoutes *>(QString(), Qt::FindDirectChildrenOnly);
}

FakeResponse FakePreferencesRoutes::read(const FakeRequest &request) const
{
    return carriesBearerToken(request) ? storedAnswer() : unauthorized();
}

FakeResponse FakePreferencesRoutes::patch(const FakeRequest &request)
{
    if (!carriesBearerToken(request)) {
        return unauthorized();
    }
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    // Malformed JSON parses to a null document, so it ends here like an array does, with nothing
    // stored.
    if (!body.isObject()) {
        return FakeResponse::json(400, R"({"message":"The preferences must be a JSON object."})");
    }
    const QJsonObject changes = body.object();
    for (auto member = changes.begin(); member != changes.end(); ++member) {
        // Members are replaced whole, not merged in depth, and a null is stored as null:
        // {"a":1,"b":2} patched with {"b":3} becomes {"a":1,"b":3}.
        m_stored.insert(member.key(), member.value());
    }
    return storedAnswer();
}

FakeResponse FakePreferencesRoutes::storedAnswer() const
{
    return FakeResponse::json(200, QJsonDocument(m_stored).toJson(QJsonDocument::Compact));
}
