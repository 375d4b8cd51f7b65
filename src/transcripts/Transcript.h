#pragma once

#include "foundation/JsonReader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One entry of a workspace's transcript list: enough to show a row, to tell
// whether a download and a summary exist, and to open the transcript. Rows
// are keyed by id.
struct Transcript
{
    struct Participant
    {
        std::optional<QString> userId;
        QString name;

        static Participant fromJson(const JsonReader &json);
        QJsonObject toJson() const;
        bool operator==(const Participant &) const = default;
    };

    enum class Status { inProgress, completed, failed };

    QString id;
    QString workspaceId;
    QString roomName;
    Status status = Status::inProgress;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    QList<Participant> participants;
    bool downloadable = false;
    bool hasSummary = false;

    static Transcript fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const Transcript &) const = default;

    // The service's texts, matched exactly.
    static std::optional<Status> statusFromRawValue(const QString &text);
    static QString rawValue(Status status);
};
