#pragma once

#include "fakeservice/FakeHttpServer.h"
#include "fakeservice/FakePresenceServer.h"
#include "fakeservice/FakeWorkspaceState.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QUrl>

#include <chrono>
#include <deque>
#include <optional>

// The loopback stand-in for the hosted service. Routes answer from in-memory
// state; a test can script the next answer of any path to inject a fault, and
// reads back every request exactly as it arrived.
class FakeService : public QObject
{
    Q_OBJECT

public:
    using Route = std::function<FakeResponse(const FakeRequest &, const QRegularExpressionMatch &)>;

    explicit FakeService(QObject *parent = nullptr);

    bool start(quint16 port = 0);
    quint16 port() const { return m_server.port(); }
    QUrl baseURL() const;

    // pattern: a regular expression over the decoded path, matched whole.
    void route(const QByteArray &method, const QString &pattern, Route handler);
    static constexpr int kEveryTime = -1;

    // The next `times` requests for exactly this method and path get this
    // answer, whatever the routes say; scripts for one path answer in turn.
    // Faults below HTTP want kEveryTime: the network stack retries them.
    void script(const QByteArray &method, const QString &path, FakeResponse response, int times = 1);

    // The next `times` requests for exactly this method and path get the
    // routes' own answer, held back for the delay.
    void delay(const QByteArray &method, const QString &path, std::chrono::milliseconds delay, int times = 1);

    // Answers wait from holdAnswers() until releaseAnswers().
    void holdAnswers() { m_server.holdAnswers(); }
    void releaseAnswers() { m_server.releaseAnswers(); }

    // Users, workspaces, rooms and calls, as the workspace routes serve them.
    FakeWorkspaceState &workspaceState() { return m_workspaceState; }
    FakePresenceServer &presence() { return m_presence; }

    const QList<FakeRequest> &requests() const { return m_requests; }
    QList<FakeRequest> requests(const QByteArray &method) const;
    void clearRequests() { m_requests.clear(); }

private:
    struct RouteEntry
    {
        QByteArray method;
        QRegularExpression pattern;
        Route handler;
    };

    struct Script
    {
        FakeResponse response;
        int remaining;
    };

    FakeResponse handle(const FakeRequest &request);
    FakeResponse answerFromRoutes(const FakeRequest &request);
    // The next scripted entry for the request, consumed; none when there is none.
    static std::optional<FakeResponse> take(QMap<QString, std::deque<Script>> &scripts, const QString &key);

    FakeHttpServer m_server;
    FakePresenceServer m_presence;
    QList<RouteEntry> m_routes;
    QMap<QString, std::deque<Script>> m_scripts;
    QMap<QString, std::deque<Script>> m_delays;
    QList<FakeRequest> m_requests;
    FakeWorkspaceState m_workspaceState;
};
