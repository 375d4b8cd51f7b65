/*
 * Checks the model behind the dialog of one transcript: its heading, subtitle and names, its
 * summary, and its copy and download actions. A test first edits the fake service's record through
 * `first`, then starts a model with the list entry, which is shown until the full detail arrives
 * or fails to. Work on the network is waited for by settle(), while the copied mark runs on the
 * manual clock. Clipboard texts, revealed paths and saved files are read back from the fixture.
 */
#include "ui/workspacewindow/TranscriptDetailModel.h"

#include "transcripts/TranscriptText.h"
#include "ui/workspacewindow/TranscriptViewsFixture.h"

#include <QFile>
#include <QJsonArray>

namespace {

using std::chrono::milliseconds;

QDateTime utc(int hour, int minute)
{
    return QDateTime(QDate(2024, 5, 6), QTime(hour, minute), Qt::UTC);
}

class TranscriptDetailModelTest : public TranscriptViewsFixture
{
protected:
    // Reads the fake's entry anew on each call, so a change to first->entry counts only if it is
    // made before this.
    Transcript listed() const { return Transcript::fromJson(JsonReader(first->entry)); }

    // Returns once the body is no longer "loading", which is also so after a failed load; a test
    // that needs the detail has to check for "detail" itself.
    void open(TranscriptDetailModel &detail)
    {
        detail.start(inputs(), workspaceId, listed());
        settle([&] { return detail.body() != "loading"; });
    }

    // Changes the detail the fake answers with, so it has to come before open() to show in that
    // model.
    void summaryStatus(const char *status)
    {
        first->detail.insert(QStringLiteral("summaryStatus"), QLatin1String(status));
    }
};

TEST_F(TranscriptDetailModelTest, TheSubtitleTellsRoomStartAndLength)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QString start = TranscriptText::startText(utc(9, 0), locale);
    const struct
    {
        Transcript::Status status;
        std::optional<QDateTime> endedAt;
        // The start is 9:00 throughout. An end 59 seconds later gives the short text, 9:59 gives
        // 59 minutes, 10:00 gives 1 hour 0 minutes and 11:05 gives 2 hours 5 minutes. A failed
        // transcript has a length too, while one in progress shows its status even with an end
        // time, and a completed one without an end has no third part.
        QString third;
    } cases[] = {
        {Transcript::Status::completed, utc(9, 0).addSecs(59),
         localization.text("workspace.transcripts.durationShort")},
        {Transcript::Status::completed, utc(9, 59), localization.format("workspace.transcripts.durationMinutes", {59})},
        {Transcript::Status::failed, utc(10, 0),
         localization.format("workspace.transcripts.durationHours", {QStringLiteral("1"), QStringLiteral("0")})},
        {Transcript::Status::completed, utc(11, 5),
         localization.format("workspace.transcripts.durationHours", {QStringLiteral("2"), QStringLiteral("5")})},
        {Transcript::Status::inProgress, utc(11, 5), localization.text("workspace.transcripts.status.inProgress")},
        {Transcript::Status::inProgress, std::nullopt, localization.text("workspace.transcripts.status.inProgress")},
        {Transcript::Status::completed, std::nullopt, QString()},
    };
    for (const auto &c : cases) {
        Transcript transcript;
        transcript.roomName = QStringLiteral("Design");
        transcript.status = c.status;
        transcript.startedAt = utc(9, 0);
        transcript.endedAt = c.endedAt;
        QStringList parts {QStringLiteral("Design"), start};
        // An unknown length leaves out its separator as well, so the subtitle never ends in a dot.
        if (!c.third.isEmpty()) {
            parts.append(c.third);
        }
        EXPECT_EQ(TranscriptDetailModel::subtitle(transcript, localization, locale), parts.join(u" \u00B7 "));
    }
}

TEST_F(TranscriptDetailModelTest, FiveNamesShowWholeAndMoreEndInTheCountOfTheOthers)
{
    QList<Transcript::Participant> people;
    EXPECT_EQ(TranscriptDetailModel::participantNames(people), "");
    for (const char *name : {"Ana", "Ben", "Cy", "Dee", "Eli"}) {
        people.append({std::nullopt, QString::fromUtf8(name)});
    }
    EXPECT_EQ(TranscriptDetailModel::participantNames(people), "Ana, Ben, Cy, Dee, Eli");
    people.append({std::nullopt, QStringLiteral("Fay")});
    EXPECT_EQ(TranscriptDetailModel::participantNames(people), "Ana, Ben, Cy, Dee, Eli +1");

    // No waiting is needed here: the avatars come from the list entry as soon as start() returns,
    // and they stop at five without a count.
    Transcript transcript = listed();
    transcript.participants = people;
    TranscriptDetailModel detail;
    detail.start(inputs(), workspaceId, transcript);
    EXPECT_EQ(detail.avatarNames(), QStringList({"Ana", "Ben", "Cy", "Dee", "Eli"}));
}

TEST_F(TranscriptDetailModelTest, TheListEntryShowsUntilTheDetailArrivesOnce)
{
    TranscriptDetailModel detail;
    detail.start(inputs(), workspaceId, listed());
    // The event loop has not run since start(), so no answer can have come in yet and the heading
    // must be that of the list entry.
    EXPECT_EQ(detail.body(), "loading");
    EXPECT_EQ(detail.heading(), "Design sync");
    EXPECT_FALSE(detail.canCopy());
    settle([&] { return detail.body() != "loading"; });

    EXPECT_EQ(detail.body(), "detail");
    EXPECT_EQ(detail.heading(), "Weekly sync");
    EXPECT_TRUE(detail.canCopy());
    // Ben's speech and his chat line stay apart; the chat line is marked.
    ASSERT_EQ(detail.turns()->rowCount(), 3);
    const QModelIndex chat = detail.turns()->index(2);
    EXPECT_TRUE(chat.data(TranscriptTurnsModel::isChatRole).toBool());
    EXPECT_EQ(detail.turns()->index(0).data(TranscriptTurnsModel::offsetRole).toString(), "00:01");
    EXPECT_TRUE(detail.showsSummary());
    EXPECT_EQ(detail.overview(), "Plans for May.");
    // Showing the entry, its turns and its summary must all come from this single request for the
    // transcript itself.
    EXPECT_EQ(service.requests("GET").size(), 1);
    EXPECT_EQ(service.requests("GET").first().target, (transcriptsPath() + "/" + first->id()).toUtf8());
}

TEST_F(TranscriptDetailModelTest, AFailedLoadLeavesTheEntryAndTheDownload)
{
    routes().setRefusal(500);
    TranscriptDetailModel detail;
    open(detail);
    EXPECT_EQ(detail.body(), "failed");
    EXPECT_EQ(detail.heading(), "Design sync");
    EXPECT_FALSE(detail.canCopy());
    // Copying without a detail must do nothing, not even set the mark; downloading stays possible
    // because it does not need the detail.
    detail.copyCurrentTab();
    EXPECT_FALSE(detail.didCopy());
    EXPECT_TRUE(detail.canDownload());
}

TEST_F(TranscriptDetailModelTest, TheSummaryTabShowsSectionsOrWhyThereIsNone)
{
    QJsonObject summary = first->detail.value(QStringLiteral("summary")).toObject();
    summary.insert(QStringLiteral("title"), QString());
    // The three owners cover a name, an empty text and a missing field. Only the missing one
    // leaves out the colon, so the points read "Ana: Write notes", ": Book room" and "Tidy up".
    summary.insert(QStringLiteral("actionItems"),
                   QJsonArray {QJsonObject {{"owner", "Ana"}, {"text", "Write notes"}},
                               QJsonObject {{"owner", ""}, {"text", "Book room"}}, QJsonObject {{"text", "Tidy up"}}});
    first->detail.insert(QStringLiteral("summary"), summary);
    TranscriptDetailModel ready;
    open(ready);
    // An empty summary title leaves the room name.
    EXPECT_EQ(ready.heading(), "Design sync");
    const QVariantList sections = ready.summarySections();
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].toMap().value("heading"), "Launch");
    // Tells the headings that come from the summary itself, like "Launch", from those the app adds
    // in its own language, like the one for decisions.
    EXPECT_FALSE(sections[0].toMap().value("isOurs").toBool());
    EXPECT_EQ(sections[1].toMap().value("heading"), localization.text("workspace.transcripts.summary.decisions"));
    EXPECT_TRUE(sections[1].toMap().value("isOurs").toBool());
    EXPECT_EQ(sections[2].toMap().value("points").toStringList(),
              QStringList({"Ana: Write notes", ": Book room", "Tidy up"}));

    const struct
    {
        const char *status;
        std::optional<QString> error;
        bool hasSummary;
        QString text;
    } cases[] = {
        {"PENDING", std::nullopt, true, localization.text("workspace.transcripts.summary.pending")},
        {"FAILED", QString(), false, localization.text("workspace.transcripts.summary.failed")},
        {"FAILED", QStringLiteral("too short"), false,
         localization.format("workspace.transcripts.summary.failedWithReason", {QStringLiteral("too short")})},
        {"DISABLED", std::nullopt, false, localization.text("workspace.transcripts.summary.disabled")},
        {"READY", std::nullopt, false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        summaryStatus(c.status);
        // All cases edit the same record, so the error and summary of the case before have to go
        // first.
        first->detail.remove("summaryError");
        first->detail.remove("summary");
        if (c.error) {
            first->detail.insert("summaryError", *c.error);
        }
        if (c.hasSummary) {
            first->detail.insert("summary", summary);
        }
        TranscriptDetailModel detail;
        open(detail);
        EXPECT_FALSE(detail.showsSummary());
        EXPECT_TRUE(detail.summarySections().isEmpty());
        EXPECT_EQ(detail.summaryUnavailable(), c.text);
    }
}

TEST_F(TranscriptDetailModelTest, CopyingTheTabShownAndItsTwoSecondMark)
{
    // Only the status changes; the summary stays in the detail, which the second copy below relies
    // on.
    summaryStatus("PENDING");
    TranscriptDetailModel detail;
    open(detail);
    detail.copyCurrentTab();
    ASSERT_EQ(clipboard.size(), 1);
    EXPECT_TRUE(clipboard.last().contains("[00:11] Ben (" + localization.text("workspace.transcripts.chatBadge")
                                          + "): link in chat"));
    EXPECT_TRUE(detail.didCopy());
    clock.advance(milliseconds(1500));
    // A pending summary that is there is copied all the same.
    detail.setTab("summary");
    detail.copyCurrentTab();
    ASSERT_EQ(clipboard.size(), 2);
    EXPECT_TRUE(clipboard.last().startsWith("Weekly sync"));
    clock.advance(milliseconds(500));
    // The mark ends 1500 + 500 = 2000 ms after the first copy, although the second copy is only
    // 500 ms old.
    EXPECT_FALSE(detail.didCopy());

    first->detail.remove(QStringLiteral("summary"));
    TranscriptDetailModel withoutSummary;
    open(withoutSummary);
    withoutSummary.setTab("summary");
    withoutSummary.copyCurrentTab();
    // Still the two texts from before: with no summary to copy, the clipboard is left alone and no
    // mark appears.
    EXPECT_EQ(clipboard.size(), 2);
    EXPECT_FALSE(withoutSummary.didCopy());
}

TEST_F(TranscriptDetailModelTest, DownloadsSaveAFreshFileEachAndAFailureForgetsTheLast)
{
    TranscriptDetailModel detail;
    open(detail);
    detail.download();
    EXPECT_TRUE(detail.isDownloading());
    // A second request while the first is running is ignored, which is why just one file is found
    // afterwards.
    detail.download();
    settle([&] { return !detail.isDownloading(); });
    EXPECT_EQ(savedFiles(), QStringList({"Design sync-2024-05-06.txt"}));
    EXPECT_EQ(detail.savedTo(), QDir(downloads.path()).filePath("Design sync-2024-05-06.txt"));
    QFile saved(detail.savedTo());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), *first->file);
    detail.revealSavedFile();
    EXPECT_EQ(revealed, QStringList({detail.savedTo()}));

    // The name is taken now, so the number 2 goes before the extension and the first file is not
    // overwritten.
    detail.download();
    settle([&] { return !detail.isDownloading(); });
    EXPECT_TRUE(detail.savedTo().endsWith("Design sync-2024-05-06 2.txt"));

    EXPECT_EQ(detail.downloadError(), "");

    routes().setRefusal(500);
    detail.download();
    settle([&] { return !detail.isDownloading(); });
    // The path of the earlier file is forgotten, so the dialog cannot offer it as the result of
    // the failed download. The two files already saved stay.
    EXPECT_EQ(detail.savedTo(), "");
    EXPECT_FALSE(detail.downloadError().isEmpty()) << "a failed save says so";
    EXPECT_EQ(savedFiles().size(), 2);
}

// A room name may hold anything the service lets through; the file is saved
// under the name without its control characters, and a save that fails all
// the same is told, never thrown past the modal.
TEST_F(TranscriptDetailModelTest, ARoomNameWithControlCharactersIsSavedAndAFailedSaveIsTold)
{
    // The null character is added as a QChar because fromUtf16() without a length stops at the
    // first null. The name holds a null, tab, line break, escape, delete and U+0085, all of which
    // vanish without a replacement; the Hebrew, the Chinese, the emoji and the plain spaces stay.
    first->entry.insert(QStringLiteral("roomName"),
                        QStringLiteral("Ops") + QChar(0)
                            + QString::fromUtf16(u" \u05e9\u05dc\u05d5\u05dd\t\n\x1b\x7f\u0085 \u4f1a 🎉"));
    TranscriptDetailModel detail;
    open(detail);
    detail.download();
    settle([&] { return !detail.isDownloading(); });
    EXPECT_EQ(detail.downloadError(), "");
    EXPECT_EQ(savedFiles(), QStringList {QString::fromUtf16(u"Ops \u05e9\u05dc\u05d5\u05dd \u4f1a 🎉-2024-05-06.txt")});

    // Nothing can be made inside a file.
    downloadsFolder = QDir(downloads.path()).filePath(savedFiles().first());
    // The same model sees the new folder, because its inputs ask for the folder through a function
    // instead of holding a path.
    detail.download();
    settle([&] { return !detail.isDownloading(); });
    EXPECT_EQ(detail.savedTo(), "");
    EXPECT_TRUE(detail.downloadError().startsWith(QStringLiteral("Could not save")))
        << detail.downloadError().toStdString();
    EXPECT_EQ(savedFiles().size(), 1);
}

TEST_F(TranscriptDetailModelTest, WithoutADownloadsFolderNothingIsSavedAnywhere)
{
    downloadsFolder.clear();
    const QString workingFolder = QDir::currentPath();
    // A file saved under a relative path would land in the working folder. Pointing that at the
    // temporary folder makes such a file show up in savedFiles().
    QDir::setCurrent(downloads.path());
    TranscriptDetailModel detail;
    open(detail);
    detail.download();
    settle([&] { return !detail.isDownloading(); });
    // The working folder belongs to the whole process, so it is put back before the checks.
    QDir::setCurrent(workingFolder);
    EXPECT_EQ(detail.savedTo(), "");
    EXPECT_EQ(detail.downloadError(), "There is no Downloads folder to save the transcript in.");
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(TranscriptDetailModelTest, ADownloadThatOutlivesItsDialogStillWritesItsFile)
{
    auto detail = std::make_unique<TranscriptDetailModel>();
    open(*detail);
    detail->download();
    // The model goes while its request is still open. The file has to be written all the same, so
    // the download must not depend on the model being alive.
    detail.reset();
    settle([&] { return !savedFiles().isEmpty(); });
}

} // namespace
