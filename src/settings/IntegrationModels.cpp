/*
 * Translates between the integrations' JSON and plain structs, one key for each field.
 */
#include "settings/IntegrationModels.h"

SlackStatus SlackStatus::fromJson(const JsonReader &json)
{
    return {json.boolean(QStringLiteral("connected")), json.optionalString(QStringLiteral("teamName"))};
}

NotionStatus NotionStatus::fromJson(const JsonReader &json)
{
    // Values are matched by position: the last two share a type, so swapping them here or in the
    // struct would compile and mix up name and error.
    return {
        json.boolean(QStringLiteral("connected")),
        json.optionalString(QStringLiteral("workspaceName")),
        json.optionalString(QStringLiteral("lastError")),
    };
}

NotionPage NotionPage::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("id")), json.string(QStringLiteral("title"))};
}

AuthorizeURL AuthorizeURL::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("authorizeUrl"))};
}

QJsonObject NotionTargetRequest::toJson() const
{
    return {{QStringLiteral("pageId"), pageId}};
}
