#pragma once

#include "foundation/JsonReader.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The answers and the one request body of the Slack and Notion integrations,
// which the service runs; the client only shows, starts and stops them.

struct SlackStatus
{
    bool connected = false;
    std::optional<QString> teamName;

    static SlackStatus fromJson(const JsonReader &json);
    bool operator==(const SlackStatus &) const = default;
};

struct NotionStatus
{
    bool connected = false;
    std::optional<QString> workspaceName;
    std::optional<QString> lastError;

    static NotionStatus fromJson(const JsonReader &json);
    bool operator==(const NotionStatus &) const = default;
};

// A page the service can export summaries into; keyed by id.
struct NotionPage
{
    QString id;
    QString title;

    static NotionPage fromJson(const JsonReader &json);
    bool operator==(const NotionPage &) const = default;
};

// Where the user's browser starts connecting an integration.
struct AuthorizeURL
{
    QString authorizeUrl;

    static AuthorizeURL fromJson(const JsonReader &json);
};

struct NotionTargetRequest
{
    QString pageId;

    QJsonObject toJson() const;
};
