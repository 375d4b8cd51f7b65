/*
 * Answers HTTP requests from a table of routes, with queues of scripted answers and delays laid
 * over it. The constructor fills the table and connects the presence server to the room state.
 * Each request then goes through handle(), which records it, tries the scripts, and falls back to
 * the routes, whose answer may be given a delay. Scripts and delays share one queue type and one
 * key, the method and path.
 */
#include "fakeservice/FakeService.h"

#include "fakeservice/FakeIntegrationRoutes.h"
#include "fakeservice/FakePreferencesRoutes.h"
#include "fakeservice/FakeTranscriptRoutes.h"
#include "fakeservice/FakeWorkspaceRoutes.h"

namespace {

QString scriptKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

} // namespace

FakeService::FakeService(QObject *parent)
    : QObject(parent)
    , m_server([this](const FakeRequest &request) { return handle(request); }, this)
{
    // Routes are tried in the order they are added, so these three take precedence over the
    // workspace routes. Being children, they are deleted with the service.
    new FakePreferencesRoutes(this);
    new FakeTranscriptRoutes(this);
    new FakeIntegrationRoutes(this);
    installWorkspaceRoutes(*this, m_workspaceState);
    m_server.setUpgradeHandler([this](QTcpSocket *socket) { m_presence.handleUpgrade(socket); });
    m_presence.lockedRoomsOf = [this](const QString &workspaceId) {
        QStringList locked;
        for (const FakeRoom *room : m_workspaceState.roomsOf(workspaceId)) {
            if (room->locked) {
                locked.append(room->id);
            }
        }
        return locked;
    };
}

bool FakeService::start(quint16 port)
{
    return m_server.listen(port);
}

QUrl FakeService::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QList<FakeRequest> FakeService::requests(const QByteArray &method) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest &request : m_requests) {
        if (request.method == method) {
            matching.append(request);
        }
    }
    return matching;
}

void FakeService::route(const QByteArray &method, const QString &pattern, Route handler)
{
    // The anchoring group captures nothing, so capture numbers in the pattern stay as written.
    m_routes.append({method, QRegularExpression(QRegularExpression::anchoredPattern(pattern)), std::move(handler)});
}

void FakeService::script(const QByteArray &method, const QString &path, FakeResponse response, int times)
{
    m_scripts[scriptKey(method, path)].push_back({std::move(response), times});
}

void FakeService::delay(const QByteArray &method, const QString &path, std::chrono::milliseconds delay, int times)
{
    FakeResponse held;
    held.delay = delay;
    m_delays[scriptKey(method, path)].push_back({held, times});
}

std::optional<FakeResponse> FakeService::take(QMap<QString, std::deque<Script>> &scripts, const QString &key)
{
    auto scripted = scripts.find(key);
    if (scripted == scripts.end() || scripted->empty()) {
        return std::nullopt;
    }
    Script &next = scripted->front();
    // Copied first, because pop_front() below destroys the entry that next refers to.
    const FakeResponse response = next.response;
    // An entry with times 2 counts 2, 1, 0 and leaves on its second use. A kEveryTime entry is
    // never removed, so entries queued behind it are not reached.
    if (next.remaining != kEveryTime && --next.remaining == 0) {
        scripted->pop_front();
    }
    return response;
}

FakeResponse FakeService::handle(const FakeRequest &request)
{
    m_requests.append(request);
    const QString key = scriptKey(request.method, request.path());
    // A scripted answer skips the routes, so it changes no state and uses up no queued delay.
    if (const auto scripted = take(m_scripts, key)) {
        return *scripted;
    }
    // The handler runs at once; the delay is only noted on its answer, so state changes are
    // already made while the client waits.
    FakeResponse response = answerFromRoutes(request);
    if (const auto held = take(m_delays, key)) {
        response.delay = held->delay;
    }
    return response;
}

FakeResponse FakeService::answerFromRoutes(const FakeRequest &request)
{
    const QString path = request.path();
    // The first match wins. A known path with another method falls through to the same 404 as an
    // unknown path.
    for (const RouteEntry &route : std::as_const(m_routes)) {
        if (route.method != request.method) {
            continue;
        }
        const QRegularExpressionMatch match = route.pattern.match(path);
        if (match.hasMatch()) {
            return route.handler(request, match);
        }
    }
    return FakeResponse::json(404, R"({"message":"Not found"})");
}
