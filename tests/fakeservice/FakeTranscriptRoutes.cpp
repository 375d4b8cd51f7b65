/*
 * Serves transcripts from a list in memory that tests fill through add() or addCompleted(). The
 * constructor registers three routes, each wrapped so that sign-in, a set refusal and workspace
 * membership are checked before the handler runs. Handlers then pick from the list by the
 * workspace id in the path and, for a single transcript, by its own id as well. Entries are read
 * at request time, so changes made through the returned references show up in the next answer.
 */
#include "fakeservice/FakeTranscriptRoutes.h"

#include "fakeservice/FakeRouteKit.h"

#include <QJsonArray>

using namespace FakeRoutes;

namespace {

// Capture 1 is the workspace id. A route that appends another kSegment gets the transcript id as
// capture 2.
const QString kTranscripts = QStringLiteral("/workspaces/") + kSegment + QStringLiteral("/transcripts");

QString isoDate(const QDateTime &date)
{
    // Converted to UTC first, so the text ends in "Z" whatever zone the caller used: 12:00 at
    // +02:00 becomes 10:00:00.000Z.
    return date.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject segment(const char *speaker, qint64 startMs, qint64 endMs, const char *text, const char *kind)
{
    // The strings are read as Latin-1, so a literal with characters outside ASCII in UTF-8 would
    // come out garbled.
    return {
        {QStringLiteral("speakerName"), QLatin1String(speaker)},
        {QStringLiteral("startMs"), startMs},
        {QStringLiteral("endMs"), endMs},
        {QStringLiteral("text"), QLatin1String(text)},
        {QStringLiteral("kind"), QLatin1String(kind)},
    };
}

QJsonObject summary()
{
    return {
        {QStringLiteral("title"), QStringLiteral("Weekly sync")},
        {QStringLiteral("overview"), QStringLiteral("Plans for May.")},
        {QStringLiteral("topics"),
         QJsonArray {QJsonObject {{QStringLiteral("heading"), QStringLiteral("Launch")},
                                  {QStringLiteral("points"), QJsonArray {QStringLiteral("Date set")}}}}},
        {QStringLiteral("decisions"), QJsonArray {QStringLiteral("Ship on Friday")}},
        {QStringLiteral("actionItems"),
         QJsonArray {QJsonObject {{QStringLiteral("owner"), QStringLiteral("Ana")},
                                  {QStringLiteral("text"), QStringLiteral("Write notes")}}}},
    };
}

} // namespace

FakeTranscriptRoutes::FakeTranscriptRoutes(FakeService *service)
    : QObject(service)
{
    FakeWorkspaceState &state = service->workspaceState();
    // A member of the workspace only; the id is the route's first capture.
    const auto member = [this, &state](auto handler) {
        return signedIn(
            state,
            [this, &state, handler](const FakeRequest &request, const QRegularExpressionMatch &match, FakeUser &user) {
                const FakeWorkspace *workspace = state.workspace(match.captured(1));
                // Read on each request, so setRefusal() works after the routes are registered. It
                // comes after the sign-in check but before the membership checks, so a signed-in
                // user gets this status even for an unknown workspace.
                if (m_refusal) {
                    return refuse(*m_refusal, QStringLiteral("Transcripts are unavailable"));
                }
                if (!workspace) {
                    return refuse(404, QStringLiteral("Workspace not found"));
                }
                if (!workspace->roleOf(user.id)) {
                    return refuse(403, QStringLiteral("You are not a member of this workspace"));
                }
                return handler(request, match);
            });
    };
    service->route("GET", kTranscripts,
                   member([this](const FakeRequest &request, const QRegularExpressionMatch &match) {
                       return list(request, match.captured(1));
                   }));
    // A segment cannot contain a slash, so this pattern does not catch the "/download" path below.
    service->route("GET", kTranscripts + QLatin1Char('/') + kSegment,
                   member([this](const FakeRequest &, const QRegularExpressionMatch &match) {
                       return detail(match.captured(1), match.captured(2));
                   }));
    service->route("GET", kTranscripts + QLatin1Char('/') + kSegment + QStringLiteral("/download"),
                   member([this](const FakeRequest &, const QRegularExpressionMatch &match) {
                       return download(match.captured(1), match.captured(2));
                   }));
}

FakeTranscriptRoutes &FakeTranscriptRoutes::of(FakeService &service)
{
    // Dereferenced without a check: the service's constructor creates this child, so one exists
    // for as long as the service is whole.
    return *service.findChild<FakeTranscriptRoutes *>(QString(), Qt::FindDirectChildrenOnly);
}

FakeTranscript &FakeTranscriptRoutes::addCompleted(const QString &workspaceId, const QString &roomName,
                                                   const QDateTime &startedAt)
{
    // Ids run "tr1", "tr2" and so on across all workspaces. Transcripts passed to add() bring
    // their own id and do not move the counter.
    const QString id = QStringLiteral("tr%1").arg(++m_lastId);
    const QJsonArray participants {
        QJsonObject {{QStringLiteral("userId"), QStringLiteral("u-ana")},
                     {QStringLiteral("name"), QStringLiteral("Ana")}},
        QJsonObject {{QStringLiteral("name"), QStringLiteral("Ben")}},
    };
    // Fields that the list entry and the full form must agree on. Each gets its own copy below, so
    // a later change to one does not reach the other.
    const QJsonObject common {
        {QStringLiteral("id"), id},
        {QStringLiteral("roomName"), roomName},
        {QStringLiteral("startedAt"), isoDate(startedAt)},
        {QStringLiteral("endedAt"), isoDate(startedAt.addSecs(30 * 60))},
        {QStringLiteral("participants"), participants},
        {QStringLiteral("downloadable"), true},
    };
    QJsonObject entry = common;
    entry.insert(QStringLiteral("workspaceId"), workspaceId);
    entry.insert(QStringLiteral("status"), QStringLiteral("COMPLETED"));
    entry.insert(QStringLiteral("hasSummary"), true);
    QJsonObject detail = common;
    detail.insert(QStringLiteral("summaryStatus"), QStringLiteral("READY"));
    detail.insert(QStringLiteral("summary"), summary());
    detail.insert(QStringLiteral("segments"),
                  QJsonArray {
                      segment("Ana", 1200, 4000, "Hello everyone", "SPEECH"),
                      segment("Ben", 9500, 10000, "Hi!", "SPEECH"),
                      segment("Ben", 11000, 12000, "link in chat", "CHAT"),
                  });
    // Times are the segments' start cut to whole seconds: 1200 ms gives 00:01 and 9500 ms gives
    // 00:09. The chat segment has no line here.
    const QByteArray file = "[00:01] Ana: Hello everyone\n[00:09] Ben: Hi!\n";
    return add({workspaceId, entry, detail, file});
}

FakeTranscript &FakeTranscriptRoutes::add(FakeTranscript transcript)
{
    // A std::list keeps its elements in place as it grows, so references handed out earlier stay
    // valid after further calls.
    m_transcripts.push_back(std::move(transcript));
    return m_transcripts.back();
}

FakeTranscript *FakeTranscriptRoutes::find(const QString &workspaceId, const QString &id)
{
    for (FakeTranscript &transcript : m_transcripts) {
        // Both ids must match, so a transcript asked for under another workspace looks unknown and
        // ends in a 404. With duplicate ids the one added first is found.
        if (transcript.workspaceId == workspaceId && transcript.id() == id) {
            return &transcript;
        }
    }
    return nullptr;
}

FakeResponse FakeTranscriptRoutes::list(const FakeRequest &request, const QString &workspaceId) const
{
    QList<QJsonObject> entries;
    for (const FakeTranscript &transcript : m_transcripts) {
        // Filtered before paging, so the cursor counts this workspace's transcripts only, in the
        // order they were added.
        if (transcript.workspaceId == workspaceId) {
            entries.append(transcript.entry);
        }
    }
    return page(request, entries);
}

FakeResponse FakeTranscriptRoutes::detail(const QString &workspaceId, const QString &id)
{
    const FakeTranscript *transcript = find(workspaceId, id);
    return transcript ? answer(200, transcript->detail) : refuse(404, QStringLiteral("Transcript not found"));
}

FakeResponse FakeTranscriptRoutes::download(const QString &workspaceId, const QString &id)
{
    const FakeTranscript *transcript = find(workspaceId, id);
    // The file itself decides, not the "downloadable" flag in the JSON; a test that removes the
    // file has to change the flag separately.
    if (!transcript || !transcript->file) {
        return refuse(404, QStringLiteral("Transcript not found"));
    }
    // json() serves to set status and body; the content type is then replaced, as the file is
    // plain text.
    FakeResponse response = FakeResponse::json(200, *transcript->file);
    response.contentType = "text/plain; charset=utf-8";
    return response;
}
