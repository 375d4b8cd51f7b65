/*
 * Answers the Slack and Notion connection requests of the fake service from public fields that a
 * test sets and reads directly. The constructor registers a handler per operation through
 * install(), which wraps it in the signed-in check and then a lookup of refusals, so a handler
 * runs only when neither has answered first. Disconnect and target requests write back to the same
 * fields, where the test and later requests find the change.
 */
#include "fakeservice/FakeIntegrationRoutes.h"

#include "fakeservice/FakeRouteKit.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// An absent text becomes an explicit JSON null, so the member is present in the answer either way.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

FakeIntegrationRoutes::FakeIntegrationRoutes(FakeService *service)
    : QObject(service)
{
    install(*service, "GET", QStringLiteral("slack/status"), [this](const FakeRequest &) {
        QJsonObject status {{QStringLiteral("connected"), slackConnected}};
        // Unlike Notion's workspaceName, a missing team name leaves the member out altogether
        // instead of sending null.
        if (slackTeamName) {
            status.insert(QStringLiteral("teamName"), *slackTeamName);
        }
        return FakeRoutes::answer(200, status);
    });
    install(*service, "POST", QStringLiteral("slack/start"), [this](const FakeRequest &) {
        return FakeRoutes::answer(200, {{QStringLiteral("authorizeUrl"), slackAuthorizeUrl}});
    });
    install(*service, "POST", QStringLiteral("slack/disconnect"), [this](const FakeRequest &) {
        slackConnected = false;
        slackTeamName.reset();
        return FakeRoutes::noContent();
    });
    install(*service, "GET", QStringLiteral("notion/status"), [this](const FakeRequest &) {
        if (!notion) {
            return FakeResponse::json(200, "null");
        }
        return FakeRoutes::answer(200,
                                  {
                                      {QStringLiteral("connected"), notion->connected},
                                      {QStringLiteral("workspaceName"), optionalText(notion->workspaceName)},
                                      {QStringLiteral("lastError"), optionalText(notion->lastError)},
                                  });
    });
    install(*service, "POST", QStringLiteral("notion/start"), [this](const FakeRequest &) {
        return FakeRoutes::answer(200, {{QStringLiteral("authorizeUrl"), notionAuthorizeUrl}});
    });
    install(*service, "POST", QStringLiteral("notion/disconnect"), [this](const FakeRequest &) {
        // Only an offered integration is reset, to not connected with no name or error. An empty
        // optional stays empty, so notion/status goes on answering null after a disconnect. The
        // chosen target is cleared in both cases, while the list of pages is kept.
        if (notion) {
            *notion = FakeNotion {};
        }
        notionTarget.reset();
        return FakeRoutes::noContent();
    });
    install(*service, "GET", QStringLiteral("notion/pages"), [this](const FakeRequest &) {
        QJsonArray pages;
        for (const FakeNotionPage &page : std::as_const(notionPages)) {
            pages.append(QJsonObject {{QStringLiteral("id"), page.id}, {QStringLiteral("title"), page.title}});
        }
        return FakeResponse::json(200, QJsonDocument(pages).toJson(QJsonDocument::Compact));
    });
    install(*service, "POST", QStringLiteral("notion/target"),
            [this](const FakeRequest &request) { return setTarget(request); });
}

FakeIntegrationRoutes &FakeIntegrationRoutes::of(FakeService &service)
{
    // The service must already have its routes object, since the result is dereferenced at once.
    return *service.findChild<FakeIntegrationRoutes *>(QString(), Qt::FindDirectChildrenOnly);
}

void FakeIntegrationRoutes::install(FakeService &service, const QByteArray &method, const QString &operation,
                                    Handler handler)
{
    // The first part names the integration and the rest goes behind "oauth": "slack/status"
    // becomes "/integrations/slack/oauth/status".
    const QString integration = operation.section(QLatin1Char('/'), 0, 0);
    const QString path
        = QStringLiteral("/integrations/%1/oauth/%2").arg(integration, operation.section(QLatin1Char('/'), 1));
    service.route(method, path,
                  FakeRoutes::signedIn(service.workspaceState(),
                                       [this, operation, handler](const FakeRequest &request,
                                                                  const QRegularExpressionMatch &, FakeUser &) {
                                           // Looked up on each request, so refuse() also works for
                                           // routes that were installed long before. The key is
                                           // the operation as passed to install(), not the full
                                           // path.
                                           if (m_refusals.contains(operation)) {
                                               return FakeRoutes::refuse(m_refusals.value(operation),
                                                                         QStringLiteral("Integration unavailable"));
                                           }
                                           return handler(request);
                                       }));
}

FakeResponse FakeIntegrationRoutes::setTarget(const FakeRequest &request)
{
    const auto body = FakeRoutes::jsonBody(request);
    // An unreadable body or a missing pageId gives an empty id, which is then looked up like any
    // other. When no page matches, the previous target stays as it was.
    const QString pageId = body ? body->value(QStringLiteral("pageId")).toString() : QString();
    for (const FakeNotionPage &page : std::as_const(notionPages)) {
        if (page.id == pageId) {
            notionTarget = pageId;
            return FakeRoutes::noContent();
        }
    }
    return FakeRoutes::invalid(QStringLiteral("pageId"), QStringLiteral("Unknown Notion page"));
}
