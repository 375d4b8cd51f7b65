/*
 * Drives the running app through the transcripts sidebar, the detail dialog and the download,
 * against a fake service held in the same process. Transcripts are placed on the service before
 * sign-in, then the sidebar is opened from the workspace menu and rows are found by an object name
 * built from the transcript's id. The file hooks in the workspace inputs are replaced only after
 * signIn, which launches the app they belong to. Answers come asynchronously, so results are
 * polled for before they are checked.
 */
#include "e2e/AppHarness.h"

#include "fakeservice/FakeDemoTranscripts.h"
#include "fakeservice/FakeTranscriptRoutes.h"
#include "support/Await.h"
#include "ui/workspacewindow/WorkspaceScreenInputs.h"
#include "workspace/PresenceController.h"
#include "workspace/WorkspaceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The transcripts of the sidebar and the detail's download, where names,
// folders and workspaces do not go as planned.
class TranscriptsFlow : public AppHarness
{
protected:
    // The lookup is dereferenced at once, so the slug must name a workspace the fake service
    // already has.
    QString workspaceIdOf(const char *slug)
    {
        return service.workspaceState().workspaceBySlug(QString::fromUtf8(slug))->id;
    }

    // Returns nothing because the ASSERT macros need a void function. The five is the number of
    // rooms in the demo workspace.
    void signIn()
    {
        ASSERT_TRUE(launchAndFillInTheDemoAccount());
        pressReturn();
        ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
        ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
    }

    // False both for an item not yet created and for one that is hidden, so it can be polled from
    // the start.
    bool shown(const QString &objectName)
    {
        QQuickItem *found = item(objectName);
        return found && found->isVisible();
    }

    void showTranscripts()
    {
        chooseFromMenu(item(QStringLiteral("workspacePill")),
                       app().localization().text(QStringLiteral("workspace.menu.transcripts")));
    }

    // Captured with the pointer off the sidebar and the dialog faded in.
    void captureStill(const QString &name)
    {
        QTest::mouseMove(&window(), QPoint(window().width() - 8, window().height() - 8));
        // With no dialog open this yields null and the wait below passes at once, so lists can be
        // captured with the same helper.
        QQuickItem *modal = item(QStringLiteral("transcriptDetailModal"))->property("item").value<QQuickItem *>();
        ASSERT_TRUE(waitFor([&] { return !modal || modal->opacity() == 1.0; }));
        capture(name);
    }

    // Each transcript added here starts on 6 May 2024, the date the expected file name ends with.
    // The returned id completes the row's object name.
    QString add(const char *slug, const QString &roomName)
    {
        return FakeTranscriptRoutes::of(service)
            .addCompleted(workspaceIdOf(slug), roomName, QDateTime(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC))
            .id();
    }
};

TEST_F(TranscriptsFlow, ALongRoomNameSavesUnderAShortenedNameAndAFailedSaveSaysSo)
{
    // 81 characters of three bytes each: with the date the name would not
    // fit the 255 bytes a file name may have.
    const QString room(81, QChar(0x4F1A));
    const QString id = add("northwind", room);
    QTemporaryDir downloads;
    QString folder = downloads.path();
    signIn();
    // The hook reads the variable at the moment of saving, so giving folder another value later
    // redirects the next download.
    app().workspaceInputs()->downloadsFolder = [&] { return folder; };
    // Does nothing, so that no file manager opens during the test.
    app().workspaceInputs()->revealFile = [](const QString &) {};

    showTranscripts();
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("transcriptRow-") + id); }));
    click(QStringLiteral("transcriptRow-") + id);
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("transcriptBody")); }));
    click(QStringLiteral("downloadTranscript"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("showSavedFile")); }));
    const QStringList saved = QDir(downloads.path()).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    // The limit counts bytes, not characters. The ending takes 15 bytes, so 81 characters need 243
    // + 15 = 258, while 80 need 240 + 15 = 255 and just fit.
    EXPECT_LE(saved.first().toUtf8().size(), 255);
    EXPECT_TRUE(saved.first().endsWith(QStringLiteral("-2024-05-06.txt")));
    // What precedes the date must be an unaltered beginning of the room name; a character cut in
    // the middle of its three bytes would not match.
    EXPECT_TRUE(room.startsWith(saved.first().chopped(QStringLiteral("-2024-05-06.txt").size())));
    EXPECT_FALSE(shown(QStringLiteral("downloadError")));

    // A Downloads "folder" that is a file: nothing can be saved there.
    folder = QDir(downloads.path()).filePath(saved.first());
    click(QStringLiteral("downloadTranscript"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("downloadError")); }));
    EXPECT_TRUE(item(QStringLiteral("downloadError"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Could not save ")));
    // The first save had put this link up; a failure must take it down, or success and error would
    // stand side by side.
    EXPECT_FALSE(shown(QStringLiteral("showSavedFile")));
    captureStill(QStringLiteral("save-failed"));
}

TEST_F(TranscriptsFlow, AWorkspaceChosenElsewhereReplacesTheListShown)
{
    const QString northwind = add("northwind", QStringLiteral("Design review"));
    const QString side = add("side-project", QStringLiteral("Garden planning"));
    signIn();
    showTranscripts();
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("transcriptRow-") + northwind); }));

    // As the tray's workspace switcher does, behind the window's back.
    const QList<Workspace> workspaces = app().workspaces()->workspaces();
    // The iterator points into the local list, which stays unchanged while the store switches
    // workspace.
    const auto sideProject = std::find_if(workspaces.begin(), workspaces.end(), [](const Workspace &workspace) {
        return workspace.slug == QLatin1String("side-project");
    });
    ASSERT_NE(sideProject, workspaces.end());
    await(app().workspaces()->select(*sideProject));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("transcriptRow-") + side); }));
    // Checked only once the new row is up, so the old one is missing because it was replaced and
    // not because nothing had loaded.
    EXPECT_EQ(item(QStringLiteral("transcriptRow-") + northwind), nullptr);
    captureStill(QStringLiteral("other-workspace"));
}

// The try-out's service has past calls to show: the list, the long planning
// meeting with its summary and transcript, and its file saved whole.
TEST_F(TranscriptsFlow, TheTryOutShowsItsTranscriptsWithSummariesAndDownloadsTheLongOne)
{
    seedDemoTranscripts(service, QDateTime::currentDateTimeUtc());
    QTemporaryDir downloads;
    signIn();
    app().workspaceInputs()->downloadsFolder = [&] { return downloads.path(); };
    app().workspaceInputs()->revealFile = [](const QString &) {};

    showTranscripts();
    const QString planning = QStringLiteral("tr-demo-planning");
    for (const char *id : {"tr-demo-standup", "tr-demo-planning", "tr-demo-critique", "tr-demo-coffee"}) {
        ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("transcriptRow-") + QLatin1String(id)); })) << id;
    }
    captureStill(QStringLiteral("try-out-list"));

    click(QStringLiteral("transcriptRow-") + planning);
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("transcriptBody")); }));
    QQuickItem *body = item(QStringLiteral("transcriptBody"));
    // The text must be laid out in full: a body 400 high would need more than 4000 of content.
    EXPECT_GT(body->property("contentHeight").toReal(), 10 * body->height()) << "the long meeting scrolls far";
    captureStill(QStringLiteral("try-out-detail-transcript"));
    // Looked up below the tabs because the name is a generic one, then clicked at its centre in
    // scene coordinates.
    QQuickItem *summaryTab = itemBelow(item(QStringLiteral("transcriptTabs")), QStringLiteral("segment1"));
    QTest::mouseClick(&window(), Qt::LeftButton, {},
                      summaryTab->mapToScene({summaryTab->width() / 2, summaryTab->height() / 2}).toPoint());
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("summaryOverview")); }));
    EXPECT_TRUE(item(QStringLiteral("summaryOverview"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("The team walked the release board")));
    captureStill(QStringLiteral("try-out-detail-summary"));

    // Clicked while the summary tab is open, yet the file checked below holds the spoken turns.
    click(QStringLiteral("downloadTranscript"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("showSavedFile")); }));
    const QStringList saved = QDir(downloads.path()).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    QFile file(QDir(downloads.path()).filePath(saved.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.count('\n'), 144) << "every turn of the meeting, one a line";
    EXPECT_TRUE(text.startsWith("[00:05] Priya Raman: Let's go through the release board")) << text.left(80).data();
}
