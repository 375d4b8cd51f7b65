/*
 * Checks the short list of a workspace's transcripts: loading it, the texts of each row, copying
 * from a row and opening one. A model needs its inputs and workspace before load(), and its
 * content then goes from "loading" to "rows", "empty" or "error". Copies fetch their text from the
 * service and are tracked per row, as running, copied or failed. Selecting another workspace
 * starts over and must leave nothing of the old one behind. Clipboard texts and opened addresses
 * are read back from the fixture.
 */
#include "ui/workspacewindow/TranscriptsPeekModel.h"

#include "transcripts/TranscriptText.h"
#include "ui/workspacewindow/TranscriptViewsFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using std::chrono::milliseconds;

class TranscriptsPeekModelTest : public TranscriptViewsFixture
{
protected:
    // Waits only for loading to end, which a refused or unreadable answer does too; the tests
    // check content() or the rows for the outcome.
    void startList(TranscriptsPeekModel &peek)
    {
        peek.setInputs(inputs());
        peek.setWorkspaceId(workspaceId);
        peek.load();
        settle([&] { return !peek.isLoading(); });
    }

    // Changes the list entry only. The detail, which copying reads, stays as addCompleted() made
    // it.
    FakeTranscript &addWith(const QString &roomName, const char *status, bool hasSummary)
    {
        FakeTranscript &added = routes().addCompleted(workspaceId, roomName, QDateTime::currentDateTimeUtc());
        added.entry.insert(QStringLiteral("status"), QLatin1String(status));
        added.entry.insert(QStringLiteral("hasSummary"), hasSummary);
        return added;
    }

    // The transcript has to be in the list, as the pointer is not checked. Look the row up again
    // for each check instead of keeping the reference, since the model may change or replace its
    // rows.
    const TranscriptRow &row(TranscriptsPeekModel &peek, const FakeTranscript &transcript)
    {
        return *peek.rows()->row(transcript.id());
    }
};

TEST_F(TranscriptsPeekModelTest, LoadsTwentyOnceAndShowsEachRowsTexts)
{
    const FakeTranscript &live = addWith(QStringLiteral("Standup"), "IN_PROGRESS", false);
    const FakeTranscript &failed = addWith(QStringLiteral("Retro"), "FAILED", true);
    TranscriptsPeekModel peek;
    // A model that was never told to load already counts as loading, so an empty list does not
    // flash up first.
    EXPECT_EQ(peek.content(), "loading");
    startList(peek);

    ASSERT_EQ(service.requests("GET").size(), 1);
    EXPECT_EQ(service.requests("GET").first().target, transcriptsPath().toUtf8() + "?limit=20");
    EXPECT_EQ(peek.content(), "rows");
    ASSERT_EQ(peek.rows()->rowCount(), 3);
    EXPECT_EQ(peek.rows()->rows().first().key, first->id());

    // Only a call still running shows the in-progress text; a failed one
    // shows its start like a completed one.
    const QString inProgress = localization.text("workspace.transcripts.status.inProgress");
    EXPECT_EQ(row(peek, live).subtitle, inProgress);
    EXPECT_EQ(row(peek, *first).subtitle,
              TranscriptText::startText(QDateTime(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC),
                                        localization.foundationLocale()));
    EXPECT_NE(row(peek, failed).subtitle, inProgress);
    EXPECT_FALSE(row(peek, failed).subtitle.isEmpty());
    // The label follows hasSummary and not the status: the failed transcript has a summary to
    // copy, the running one has none.
    EXPECT_EQ(row(peek, live).summaryCopyLabel,
              localization.format("workspace.sidebar.noSummary", {QStringLiteral("Standup")}));
    EXPECT_EQ(row(peek, failed).summaryCopyLabel,
              localization.format("workspace.sidebar.copySummary", {QStringLiteral("Retro")}));
    EXPECT_EQ(row(peek, failed).transcriptCopyLabel,
              localization.format("workspace.sidebar.copyTranscript", {QStringLiteral("Retro")}));

    // Nothing reloads a list that is on screen.
    peek.load();
    // Gives a second request the time to reach the service, so that the count below would notice
    // it.
    EXPECT_TRUE(runUntilIdle());
    EXPECT_EQ(service.requests("GET").size(), 1);
}

TEST_F(TranscriptsPeekModelTest, AnAnswerOfRepeatedOrTooManyRowsShowsTwentyDistinctOnes)
{
    QJsonArray items;
    for (int index = 0; index < 25; ++index) {
        QJsonObject entry = first->entry;
        // Indexes 0 to 2 share the id t0, so the 25 items hold 23 different ones. Twenty must
        // remain, t0 and t3 to t21; cutting to twenty before dropping the repeats would leave only
        // 18.
        entry.insert(QStringLiteral("id"), QStringLiteral("t%1").arg(index < 3 ? 0 : index));
        items.append(entry);
    }
    service.script("GET", transcriptsPath(),
                   FakeResponse::json(200, QJsonDocument(QJsonObject {{"items", items}}).toJson()));
    TranscriptsPeekModel peek;
    startList(peek);
    ASSERT_EQ(peek.rows()->rowCount(), 20);
    EXPECT_EQ(peek.rows()->rows().first().key, "t0");
    EXPECT_EQ(peek.rows()->rows().at(1).key, "t3");
}

TEST_F(TranscriptsPeekModelTest, AFailedLoadShowsTheServiceMessageOrTheFixedSentence)
{
    // The service's own message is shown when it sends one. An item without its fields, or a token
    // that cannot be had, has no such message and gets the fixed sentence. An empty list is no
    // error.
    const struct
    {
        const char *name;
        std::function<void()> fault;
        QString error;
        QString content;
    } cases[] = {
        {"refused", [&] { routes().setRefusal(503); }, "Transcripts are unavailable", "error"},
        {"undecodable", [&] { service.script("GET", transcriptsPath(), FakeResponse::json(200, R"({"items":[{}]})")); },
         TranscriptsPeekModel::kLoadFailed, "error"},
        {"no token", [&] { tokenFails = true; }, TranscriptsPeekModel::kLoadFailed, "error"},
        {"no transcripts",
         [&] { service.script("GET", transcriptsPath(), FakeResponse::json(200, R"({"items":[]})")); }, QString(),
         "empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fake service, so the fault of the case before is taken back first.
        routes().setRefusal(std::nullopt);
        tokenFails = false;
        c.fault();
        TranscriptsPeekModel peek;
        startList(peek);
        EXPECT_EQ(peek.content(), c.content);
        EXPECT_EQ(peek.error(), c.error);
        EXPECT_EQ(peek.rows()->rowCount(), 0);
    }
}

TEST_F(TranscriptsPeekModelTest, AnUnreachableServiceShowsTheClientsSentence)
{
    TranscriptsPeekModel peek;
    TranscriptViewInputs unreachable = inputs();
    // Nothing is expected to listen on this port, so the connection itself fails and there is no
    // answer to take a message from. The token still works, which keeps this apart from the case
    // of the missing token.
    unreachable.api = WorkspacesAPI(APIClient(QUrl(QStringLiteral("http://127.0.0.1:1")), &session),
                                    []() -> QCoro::Task<QString> { co_return QStringLiteral("tok"); });
    peek.setInputs(unreachable);
    peek.setWorkspaceId(workspaceId);
    peek.load();
    settle([&] { return !peek.isLoading(); });
    EXPECT_TRUE(peek.error().startsWith("Could not reach ")) << peek.error().toStdString();
}

TEST_F(TranscriptsPeekModelTest, CopyingPutsTheTextOnTheClipboardAndMarksTheRowForTwoSeconds)
{
    TranscriptsPeekModel peek;
    startList(peek);
    const QString id = first->id();

    peek.copy(id, "transcript");
    // Set before copy() returns, with no answer in yet, so the row can disable its buttons at
    // once.
    EXPECT_EQ(row(peek, *first).copying, TranscriptCopyKind::transcript);
    // Both buttons wait while one copy runs.
    peek.copy(id, "summary");
    settle([&] { return !clipboard.isEmpty(); });
    // One text only: the summary asked for in between was ignored, not queued.
    ASSERT_EQ(clipboard.size(), 1);
    EXPECT_TRUE(clipboard.first().contains("[00:01] Ana: Hello everyone"));
    EXPECT_EQ(row(peek, *first).copying, std::nullopt);
    EXPECT_EQ(row(peek, *first).copied, TranscriptCopyKind::transcript);

    // The mark lasts exactly two seconds: it is still there at 1999 ms and gone one millisecond
    // later.
    clock.advance(milliseconds(1999));
    EXPECT_EQ(row(peek, *first).copied, TranscriptCopyKind::transcript);
    clock.advance(milliseconds(1));
    EXPECT_EQ(row(peek, *first).copied, std::nullopt);

    // With the first copy finished, the same row accepts another.
    peek.copy(id, "summary");
    settle([&] { return clipboard.size() == 2; });
    EXPECT_TRUE(clipboard.last().startsWith("Weekly sync\n\nPlans for May."));
    EXPECT_TRUE(clipboard.last().contains(localization.text("workspace.transcripts.summary.actionItems")
                                          + "\n- Ana: Write notes"));
}

TEST_F(TranscriptsPeekModelTest, AFailedCopyKeepsTheClipboardAndShowsUntilTheNextCopyStarts)
{
    // Listed with a summary that the detail then lacks.
    first->detail.remove(QStringLiteral("summary"));
    TranscriptsPeekModel peek;
    startList(peek);
    const QString id = first->id();

    peek.copy(id, "summary");
    // Waits for the copy to end instead of for the clipboard, which stays empty when a copy fails.
    settle([&] { return !row(peek, *first).copying; });
    EXPECT_TRUE(row(peek, *first).failed);
    EXPECT_EQ(row(peek, *first).copied, std::nullopt);
    EXPECT_TRUE(clipboard.isEmpty());

    routes().setRefusal(500);
    peek.copy(id, "transcript");
    // The old failure is cleared as soon as the next copy starts, before its outcome is known.
    EXPECT_FALSE(row(peek, *first).failed);
    settle([&] { return !row(peek, *first).copying; });
    EXPECT_TRUE(row(peek, *first).failed);
    EXPECT_TRUE(clipboard.isEmpty());

    // Once the service answers again, the same row can be copied without reloading the list.
    routes().setRefusal(std::nullopt);
    peek.copy(id, "transcript");
    settle([&] { return !row(peek, *first).copying; });
    EXPECT_FALSE(row(peek, *first).failed);
    EXPECT_EQ(clipboard.size(), 1);
}

TEST_F(TranscriptsPeekModelTest, ACopyThatOutlivesItsListStillReachesTheClipboard)
{
    auto peek = std::make_unique<TranscriptsPeekModel>();
    startList(*peek);
    peek->copy(first->id(), "transcript");
    // The list goes before the text has arrived, so the copy has to finish without it.
    peek.reset();
    settle([&] { return !clipboard.isEmpty(); });
    // Runs out the two seconds of the copied mark as well; ending it must not touch the row of a
    // list that is gone.
    clock.advance(milliseconds(2000));
    EXPECT_TRUE(runUntilIdle());
}

// The list stays on screen while the tray or a link selects another
// workspace: it shows that workspace's transcripts, never the old ones under
// the new id, even when the old answer comes last.
TEST_F(TranscriptsPeekModelTest, AnotherWorkspaceReplacesTheRowsAndALateOldAnswerIsDropped)
{
    const QString other = service.workspaceState().addWorkspace(QStringLiteral("Side"), QStringLiteral("side"), ada).id;
    const FakeTranscript &elsewhere
        = routes().addCompleted(other, QStringLiteral("Garden"), QDateTime::currentDateTimeUtc());
    TranscriptsPeekModel peek;
    peek.setInputs(inputs());
    peek.setWorkspaceId(workspaceId);
    // The old answer is still on its way when the workspace changes.
    peek.load();

    // No load() follows: changing the workspace clears the rows and starts the new request by
    // itself.
    peek.setWorkspaceId(other);
    EXPECT_EQ(peek.content(), "loading");
    EXPECT_EQ(peek.rows()->rowCount(), 0);
    // Both requests must have reached the service, otherwise there would be no late answer to
    // drop. Running until idle then lets the old one arrive before the rows are checked.
    settle([&] { return service.requests("GET").size() == 2 && !peek.isLoading(); });
    EXPECT_TRUE(runUntilIdle());
    ASSERT_EQ(peek.rows()->rowCount(), 1);
    EXPECT_EQ(peek.rows()->rows().first().key, elsewhere.id());

    // The link has to follow the workspace now selected, not the one the list began with.
    peek.openSeeAll();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), "https://web.example/app/workspaces/" + other + "/transcripts");
}

TEST_F(TranscriptsPeekModelTest, OpeningARowAndTheLinkToAllTranscripts)
{
    const FakeTranscript &second = addWith(QStringLiteral("Retro"), "COMPLETED", true);
    TranscriptsPeekModel peek;
    std::optional<Transcript> openedTranscript;
    // The model hands over the whole list entry and leaves showing it to whoever set this
    // function.
    peek.onOpen = [&](const Transcript &transcript) { openedTranscript = transcript; };
    startList(peek);
    peek.open(second.id());
    ASSERT_TRUE(openedTranscript);
    EXPECT_EQ(openedTranscript->roomName, "Retro");

    peek.openSeeAll();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), "https://web.example/app/workspaces/" + workspaceId + "/transcripts");
    // The slash at the end of the base address is not doubled, and the id is encoded: "a/b?c"
    // becomes "a%2Fb%3Fc", so its slash and question mark cannot split the path or start a query.
    EXPECT_EQ(TranscriptsPeekModel::seeAllAddress(QUrl("https://web.example/"), "a/b?c"),
              "https://web.example/workspaces/a%2Fb%3Fc/transcripts");
}

} // namespace
