#pragma once

#include "service/WorkspacesAPI.h"
#include "settings/IntegrationModels.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

// The Slack and Notion endpoints of the signed-in user, on the endpoint
// set's calling pattern: one token and one request per call, every failure
// passed on unchanged unless said otherwise. Nothing is cached or retried.
class IntegrationsAPI
{
public:
    explicit IntegrationsAPI(WorkspacesAPI api);

    QCoro::Task<SlackStatus> slackStatus() const;
    QCoro::Task<std::optional<QUrl>> startSlackConnect() const;
    QCoro::Task<> disconnectSlack() const;

    // None when the service offers no Notion integration: it answers null,
    // or refuses with 404.
    QCoro::Task<std::optional<NotionStatus>> notionStatus() const;
    QCoro::Task<std::optional<QUrl>> startNotionConnect() const;
    QCoro::Task<> disconnectNotion() const;
    QCoro::Task<QList<NotionPage>> notionPages() const;
    QCoro::Task<> setNotionTarget(QString pageId) const;

    // The service chooses the address the user's browser is sent to, so it
    // must be https (or http to this machine); anything else, like a text
    // that is no address at all, gives none.
    static std::optional<QUrl> authorizeAddress(const QString &text);

private:
    static QCoro::Task<std::optional<NotionStatus>> readNotionStatus(QCoro::Task<QByteArray> answer);
    static QCoro::Task<std::optional<QUrl>> readAuthorizeAddress(QCoro::Task<QByteArray> answer);

    WorkspacesAPI m_api;
};
