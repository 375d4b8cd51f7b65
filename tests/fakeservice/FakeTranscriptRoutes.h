#pragma once

#include "fakeservice/FakeHttpServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <list>
#include <optional>

class FakeService;

// One transcript as the service keeps it: its list entry, its full form and
// the text file it hands out (none: no file to download).
struct FakeTranscript
{
    QString workspaceId;
    QJsonObject entry;
    QJsonObject detail;
    std::optional<QByteArray> file;

    QString id() const { return entry.value(QStringLiteral("id")).toString(); }
};

// "/workspaces/<id>/transcripts" of the fake service: the list (one page by
// "limit"), one transcript in full and its download. Members of the
// workspace only. Lives as a child of its service.
class FakeTranscriptRoutes : public QObject
{
    Q_OBJECT

public:
    explicit FakeTranscriptRoutes(FakeService *service);

    static FakeTranscriptRoutes &of(FakeService &service);

    // A completed call of the room with two speakers, a chat line and a ready
    // summary, listed after the transcripts added before it.
    FakeTranscript &addCompleted(const QString &workspaceId, const QString &roomName, const QDateTime &startedAt);
    FakeTranscript &add(FakeTranscript transcript);
    FakeTranscript *find(const QString &workspaceId, const QString &id);

    // While set, every transcript route answers with this status and the
    // service's error body.
    void setRefusal(std::optional<int> status) { m_refusal = status; }

private:
    FakeResponse list(const FakeRequest &request, const QString &workspaceId) const;
    FakeResponse detail(const QString &workspaceId, const QString &id);
    FakeResponse download(const QString &workspaceId, const QString &id);

    std::list<FakeTranscript> m_transcripts;
    std::optional<int> m_refusal;
    int m_lastId = 0;
};
