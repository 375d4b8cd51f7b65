#pragma once

#include "fakeservice/FakeHttpServer.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

class FakeService;

struct FakeNotion
{
    bool connected = false;
    std::optional<QString> workspaceName;
    std::optional<QString> lastError;
};

struct FakeNotionPage
{
    QString id;
    QString title;
};

// "/integrations/slack/oauth/…" and "/integrations/notion/oauth/…" of the
// fake service, for a signed-in caller: status, start (an authorize address),
// disconnect, and Notion's pages and target. Lives as a child of its service.
class FakeIntegrationRoutes : public QObject
{
    Q_OBJECT

public:
    explicit FakeIntegrationRoutes(FakeService *service);

    static FakeIntegrationRoutes &of(FakeService &service);

    bool slackConnected = false;
    std::optional<QString> slackTeamName;
    QString slackAuthorizeUrl = QStringLiteral("https://slack.example/oauth/authorize?state=s1");
    // None: the service offers no Notion integration and answers null.
    std::optional<FakeNotion> notion = FakeNotion {};
    QString notionAuthorizeUrl = QStringLiteral("https://notion.example/oauth/authorize?state=n1");
    QList<FakeNotionPage> notionPages;
    std::optional<QString> notionTarget;

    // The operation ("slack/status", "notion/target", …) answers this status
    // with the service's error body from now on.
    void refuse(const QString &operation, int status) { m_refusals.insert(operation, status); }

private:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;
    void install(FakeService &service, const QByteArray &method, const QString &operation, Handler handler);

    FakeResponse setTarget(const FakeRequest &request);

    QMap<QString, int> m_refusals;
};
