/*
 * Turns a hand-written table of past calls into the data the transcript routes serve. demoCalls
 * builds the table relative to a given time, transcriptOf converts each call into a list entry, a
 * full form and a text file, and seedDemoTranscripts adds them to the routes in table order. The
 * workspace with the slug "northwind" must exist by then, so seedDemoOffice has to run first.
 */
#include "fakeservice/FakeDemoTranscripts.h"

#include "fakeservice/FakeDemoOffice.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/FakeTranscriptRoutes.h"

#include <QJsonArray>

namespace {

// One turn of a call, timed in seconds from the call's start. isChat comes last with a default so
// that spoken lines can leave it out.
struct DemoLine
{
    const char *speaker;
    qint64 atSeconds;
    const char *text;
    bool isChat = false;
};

struct DemoTopic
{
    const char *heading;
    QList<const char *> points;
};

// Filled by position in demoCalls, so reordering these members would silently swap texts of the
// same type, such as title and overview.
struct DemoSummary
{
    const char *title;
    const char *overview;
    QList<DemoTopic> topics;
    QList<const char *> decisions;
    // Owner (none: nobody named) and text.
    QList<std::pair<const char *, const char *>> actionItems;
};

// Also filled by position. summaryStatus and summary are set independently and nothing ties them
// together; the table keeps them in step, with a summary for READY and none for PENDING or
// DISABLED.
struct DemoCall
{
    const char *id;
    const char *roomName;
    QDateTime startedAt;
    qint64 minutes;
    // User id and name of the demo account and its colleagues.
    QList<std::pair<const char *, const char *>> participants;
    QList<DemoLine> lines;
    const char *summaryStatus;
    std::optional<DemoSummary> summary;
};

QString utf8(const char *bytes)
{
    return QString::fromUtf8(bytes);
}

// Converting to UTC first makes the text end in "Z", whatever time zone the given date is in.
QString wireDate(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// Minutes are not carried over into hours: 65 seconds give "01:05" and 5296 seconds give "88:16".
// From 100 minutes on the first part simply grows to three digits.
QString clockText(qint64 seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject summaryJson(const DemoSummary &summary)
{
    QJsonArray topics;
    for (const DemoTopic &topic : summary.topics) {
        QJsonArray points;
        for (const char *point : topic.points) {
            points.append(utf8(point));
        }
        topics.append(
            QJsonObject {{QStringLiteral("heading"), utf8(topic.heading)}, {QStringLiteral("points"), points}});
    }
    QJsonArray decisions;
    for (const char *decision : summary.decisions) {
        decisions.append(utf8(decision));
    }
    QJsonArray actionItems;
    for (const auto &[owner, task] : summary.actionItems) {
        QJsonObject item {{QStringLiteral("text"), utf8(task)}};
        // The owner key is present in each item, as null when nobody is named, so a reader can
        // tell an open task from a missing field.
        item.insert(QStringLiteral("owner"), owner ? QJsonValue(utf8(owner)) : QJsonValue(QJsonValue::Null));
        actionItems.append(item);
    }
    return {
        {QStringLiteral("title"), utf8(summary.title)},
        {QStringLiteral("overview"), utf8(summary.overview)},
        {QStringLiteral("topics"), topics},
        {QStringLiteral("decisions"), decisions},
        {QStringLiteral("actionItems"), actionItems},
    };
}

// The list entry, the full form and the text file, as the service sends them.
FakeTranscript transcriptOf(const QString &workspaceId, const DemoCall &call)
{
    QJsonArray participants;
    for (const auto &[userId, name] : call.participants) {
        participants.append(
            QJsonObject {{QStringLiteral("userId"), utf8(userId)}, {QStringLiteral("name"), utf8(name)}});
    }
    // What the list entry and the full form share. Each copies it and adds its own members, so a
    // change here shows in both.
    const QJsonObject common {
        {QStringLiteral("id"), utf8(call.id)},
        {QStringLiteral("roomName"), utf8(call.roomName)},
        {QStringLiteral("startedAt"), wireDate(call.startedAt)},
        {QStringLiteral("endedAt"), wireDate(call.startedAt.addSecs(call.minutes * 60))},
        {QStringLiteral("participants"), participants},
        {QStringLiteral("downloadable"), true},
    };
    QJsonObject entry = common;
    entry.insert(QStringLiteral("workspaceId"), workspaceId);
    entry.insert(QStringLiteral("status"), QStringLiteral("COMPLETED"));
    // Derived from the summary itself, not from summaryStatus, so the list cannot promise a
    // summary that the full form lacks.
    entry.insert(QStringLiteral("hasSummary"), call.summary.has_value());

    QJsonArray segments;
    QString file;
    for (const DemoLine &line : call.lines) {
        // The table counts seconds, the wire milliseconds. Speech is given a flat four seconds and
        // a chat message no length: speech at 31 runs from 31000 to 35000, a chat line at 112
        // starts and ends at 112000.
        const qint64 startMs = line.atSeconds * 1000;
        segments.append(QJsonObject {
            {QStringLiteral("speakerName"), utf8(line.speaker)},
            {QStringLiteral("startMs"), startMs},
            {QStringLiteral("endMs"), startMs + (line.isChat ? 0 : 4000)},
            {QStringLiteral("text"), utf8(line.text)},
            {QStringLiteral("kind"), line.isChat ? QStringLiteral("CHAT") : QStringLiteral("SPEECH")},
        });
        file += QStringLiteral("[%1] %2: %3\n").arg(clockText(line.atSeconds), utf8(line.speaker), utf8(line.text));
    }
    QJsonObject detail = common;
    detail.insert(QStringLiteral("summaryStatus"), utf8(call.summaryStatus));
    // A default QJsonValue is null, so without a summary the key stays in the object with a null
    // value.
    detail.insert(QStringLiteral("summary"), call.summary ? QJsonValue(summaryJson(*call.summary)) : QJsonValue());
    detail.insert(QStringLiteral("segments"), segments);
    return {workspaceId, entry, detail, file.toUtf8()};
}

// An hour and a half of planning: many turns, so the detail scrolls far and
// the file is long.
QList<DemoLine> planningMeeting()
{
    // The zero times are placeholders; the loop below gives each copy its real time.
    static const DemoLine kTurns[] = {
        {"Priya Raman", 0, "Let's go through the release board column by column."},
        {"Tomás Ferreira", 0, "The sync service still drops a change when two edits land within a second."},
        {"Demo User", 0, "Do we know whether that happens on the new storage layer too?"},
        {"Hana Sato", 0, "Only on the old one. The new layer orders edits by their server time."},
        {"Priya Raman", 0, "Then the fix is to move the last two teams over before the release."},
        {"Tomás Ferreira", 0, "That is about a week of work, with the migration scripts already written."},
        {"Demo User", 0, "I can review the migration scripts tomorrow morning."},
        {"Hana Sato", 0, "Dashboard for the migration is up, link in the chat.", true},
        {"Priya Raman", 0, "Next card: the offline mode. Where are we with the conflict screen?"},
        {"Hana Sato", 0, "Designs are done; Mira wants one more round on the wording."},
        {"Tomás Ferreira", 0, "Let's keep the wording out of the critical path and ship the screen behind a flag."},
        {"Demo User", 0, "Agreed. The flag also lets support turn it on for the customers who asked."},
    };
    QList<DemoLine> lines;
    constexpr int kRounds = 12;
    const int turns = static_cast<int>(std::size(kTurns));
    // Repeats the 12 turns 12 times, which makes 144 lines spaced 37 seconds apart: the first at 5
    // seconds, the second at 42, the last at 143 * 37 + 5 = 5296, or 88:16. That fits the 95
    // minutes demoCalls gives this meeting; a 13th round would end at 95:40, after the call's own
    // end.
    for (int index = 0; index < kRounds * turns; ++index) {
        DemoLine line = kTurns[index % turns];
        line.atSeconds = index * 37 + 5;
        lines.append(line);
    }
    return lines;
}

// The calls stand newest first, from two hours to three days before now, and are added in that
// order, so a new one belongs at the place its date gives it. Speakers are matched to participants
// by nothing but the spelling of their names, so keep the two alike.
QList<DemoCall> demoCalls(const QDateTime &now)
{
    return {
        {"tr-demo-standup",
         "Lobby",
         now.addSecs(-2 * 3600),
         15,
         {{"u-demo", "Demo User"}, {"u-mira", "Mira Okafor"}, {"u-priya", "Priya Raman"}},
         {{"Mira Okafor", 3, "Morning! Quick round?"},
          {"Priya Raman", 9, "I'm on the release notes today."},
          {"Demo User", 20, "And I'll pair with Tomás on the sync fix."}},
         "PENDING",
         std::nullopt},
        {"tr-demo-planning",
         "Engineering",
         now.addDays(-1),
         95,
         {{"u-demo", "Demo User"}, {"u-priya", "Priya Raman"}, {"u-tomas", "Tomás Ferreira"}, {"u-hana", "Hana Sato"}},
         planningMeeting(),
         "READY",
         DemoSummary {"Release planning",
                      "The team walked the release board: the sync fix moves the last two teams to the new storage "
                      "layer, and offline mode ships behind a flag while its wording gets another round.",
                      {{"Sync service",
                        {"Edits within a second are lost on the old storage layer only",
                         "Moving the last two teams over takes about a week"}},
                       {"Offline mode", {"The conflict screen's designs are done", "The wording gets one more round"}},
                       {"Support", {"Customers who asked for offline mode can have it turned on"}}},
                      {"Move the last two teams to the new storage layer before the release",
                       "Ship the conflict screen behind a flag"},
                      {{"Demo User", "Review the migration scripts"},
                       {"Tomás Ferreira", "Run the migration for the last two teams"},
                       {nullptr, "Tell support about the offline flag"}}}},
        {"tr-demo-critique",
         "Design",
         now.addDays(-2),
         25,
         {{"u-demo", "Demo User"}, {"u-mira", "Mira Okafor"}, {"u-jonas", "Jonas Lindqvist"}},
         {{"Mira Okafor", 4, "I've put the new onboarding screens on the board."},
          {"Jonas Lindqvist", 31, "The second step asks for too much at once."},
          {"Demo User", 58, "Could the workspace name come later, after the first room?"},
          {"Mira Okafor", 85, "Yes, and we can suggest a name from the e-mail domain."},
          {"Jonas Lindqvist", 112, "The prototype is on page three of the design file.", true},
          {"Mira Okafor", 140, "I'll try it with three people on Thursday."}},
         "READY",
         DemoSummary {"Onboarding critique",
                      "A review of the new onboarding screens: the second step gets lighter.",
                      {{"Second step", {"Asks for too much at once", "The workspace name moves after the first room"}}},
                      {"Suggest a workspace name from the e-mail domain"},
                      {{"Mira Okafor", "Test the prototype with three people on Thursday"}}}},
        {"tr-demo-coffee",
         "Coffee corner",
         now.addDays(-3),
         12,
         {{"u-demo", "Demo User"}, {"u-tomas", "Tomás Ferreira"}},
         {{"Tomás Ferreira", 2, "Has anyone tried the new place across the street?"},
          {"Demo User", 11, "The flat white is great, the cake even better. ☕"}},
         "DISABLED",
         std::nullopt},
    };
}

} // namespace

void seedDemoTranscripts(FakeService &service, const QDateTime &now)
{
    // The lookup is dereferenced at once, hence the need for the workspace to be there already.
    const QString workspaceId = service.workspaceState().workspaceBySlug(QStringLiteral("northwind"))->id;
    FakeTranscriptRoutes &routes = FakeTranscriptRoutes::of(service);
    for (const DemoCall &call : demoCalls(now)) {
        routes.add(transcriptOf(workspaceId, call));
    }
}
