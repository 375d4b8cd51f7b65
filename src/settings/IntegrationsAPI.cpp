/*
 * Turns each integration call into one request on the shared WorkspacesAPI and decodes the bytes
 * that come back. Answers needing more than decoding go through two static readers, which take the
 * pending request: one vets the address for the browser, the other maps a missing integration to
 * none.
 */
#include "settings/IntegrationsAPI.h"

#include "service/APIClient.h"
#include "service/APIError.h"

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
// Ends in a slash because the endpoint's name is appended as is, giving
// "/integrations/slack/oauth/status".
const QString kSlack = QStringLiteral("/integrations/slack/oauth/");
const QString kNotion = QStringLiteral("/integrations/notion/oauth/");

constexpr int kNotFound = 404;

} // namespace

IntegrationsAPI::IntegrationsAPI(WorkspacesAPI api)
    : m_api(std::move(api))
{
}

std::optional<QUrl> IntegrationsAPI::authorizeAddress(const QString &text)
{
    // Strict parsing rejects malformed text instead of repairing it; the host check also drops
    // valid URLs that name no host, such as "https:/path".
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && APIClient::isLoopbackHost(url))) {
        return url;
    }
    return std::nullopt;
}

// Takes the task by value so that the coroutine owns it while suspended.
QCoro::Task<std::optional<QUrl>> IntegrationsAPI::readAuthorizeAddress(QCoro::Task<QByteArray> answer)
{
    const QByteArray bytes = co_await std::move(answer);
    co_return authorizeAddress(WorkspacesAPI::decode<AuthorizeURL>(bytes).authorizeUrl);
}

QCoro::Task<SlackStatus> IntegrationsAPI::slackStatus() const
{
    co_return WorkspacesAPI::decode<SlackStatus>(co_await m_api.request(kGet, kSlack + QStringLiteral("status")));
}

QCoro::Task<std::optional<QUrl>> IntegrationsAPI::startSlackConnect() const
{
    // Not a coroutine itself: the reader's task is returned as this call's own.
    return readAuthorizeAddress(m_api.request(kPost, kSlack + QStringLiteral("start")));
}

QCoro::Task<> IntegrationsAPI::disconnectSlack() const
{
    co_await m_api.request(kPost, kSlack + QStringLiteral("disconnect"));
}

QCoro::Task<std::optional<NotionStatus>> IntegrationsAPI::notionStatus() const
{
    return readNotionStatus(m_api.request(kGet, kNotion + QStringLiteral("status")));
}

// A null answer and a 404 mean the same to the caller: no Notion here.
QCoro::Task<std::optional<NotionStatus>> IntegrationsAPI::readNotionStatus(QCoro::Task<QByteArray> answer)
{
    QByteArray bytes;
    try {
        bytes = co_await std::move(answer);
    } catch (const APIError &error) {
        // Other statuses are rethrown as the same error, so a server failure is not mistaken for a
        // missing integration.
        if (error.status() != kNotFound) {
            throw;
        }
        co_return std::nullopt;
    }
    // Tested before decoding, and trimmed so that a trailing newline does not hide the null.
    if (bytes.trimmed() == "null") {
        co_return std::nullopt;
    }
    co_return NotionStatus::fromJson(JsonReader::fromDocument(bytes));
}

QCoro::Task<std::optional<QUrl>> IntegrationsAPI::startNotionConnect() const
{
    return readAuthorizeAddress(m_api.request(kPost, kNotion + QStringLiteral("start")));
}

QCoro::Task<> IntegrationsAPI::disconnectNotion() const
{
    co_await m_api.request(kPost, kNotion + QStringLiteral("disconnect"));
}

QCoro::Task<QList<NotionPage>> IntegrationsAPI::notionPages() const
{
    const QByteArray bytes = co_await m_api.request(kGet, kNotion + QStringLiteral("pages"));
    // The answer is an array at its top level, unlike the other answers here.
    co_return JsonReader::decodeObjects<NotionPage>(JsonReader::arrayFromDocument(bytes), QString(),
                                                    &NotionPage::fromJson);
}

// The id is taken by value and moved into the body, so the caller's string need not outlive the
// call.
QCoro::Task<> IntegrationsAPI::setNotionTarget(QString pageId) const
{
    const QJsonObject body = NotionTargetRequest {std::move(pageId)}.toJson();
    co_await m_api.request(kPost, kNotion + QStringLiteral("target"), body);
}
