/*
 * Runs the transcript calls, list, detail and download, against a fake service and a temporary
 * folder. The fixture registers one completed transcript there; tests change what the service
 * holds for it, make a call and then look at the requests received, the token requests counted and
 * the files saved. One group checks requests, decoding and errors, the other how a download is
 * named, written and cleaned up after a failure. The last test stands apart and checks the
 * downloads folder under a temporary home.
 */
#include "transcripts/TranscriptsAPI.h"
#include "support/TestDates.h"
#include "transcripts/TranscriptFile.h"

#include "fakeservice/FakeTranscriptRoutes.h"
#include "service/WorkspacesAPIFixture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

// Gives tasks with different results one common type, so that a table can hold them in the same
// std::function. The task is taken by value and so lives in the coroutine's frame until it is
// done; its exceptions pass through co_await to the caller.
template<typename T> QCoro::Task<> discarding(QCoro::Task<T> task)
{
    co_await std::move(task);
}

class TranscriptsAPITest : public WorkspacesAPIFixture
{
protected:
    // The base class has to be set up first, because the transcript is added to its workspace.
    void SetUp() override
    {
        WorkspacesAPIFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        // Points at the fake's own record, not a copy: changing entry, detail or file through it
        // changes what the service answers. It has to stay valid when more transcripts are added,
        // as the list test reads it after adding two.
        first = &routes().addCompleted(workspaceId, QStringLiteral("Design sync"), utc(2024, 5, 6, 9, 30));
    }

    FakeTranscriptRoutes &routes() { return FakeTranscriptRoutes::of(service); }
    // Makes a new object for each call. It is often a temporary that is gone before its task has
    // been awaited, so the task must not rely on it living on.
    TranscriptsAPI transcripts() { return TranscriptsAPI(api()); }
    // Decodes the same JSON entry that the service lists, so the result can be compared with what
    // listTranscripts() returns.
    Transcript listed(const FakeTranscript &transcript) { return Transcript::fromJson(JsonReader(transcript.entry)); }
    QString transcriptsPath() const { return "/workspaces/" + workspaceId + "/transcripts"; }
    QStringList savedFiles() const
    {
        // System makes QDir report dangling links and Hidden makes it report dot files; without
        // them a link in the way or a hidden leftover would be missed by the counts.
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    }
    // The file stays empty, so a later size of 0 shows that nobody wrote into it.
    void makeFile(const QString &name) const
    {
        QFile file(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir folder;
    FakeTranscript *first = nullptr;
};

TEST_F(TranscriptsAPITest, EveryOperationSendsOneAuthorisedGetAndDecodesTheAnswer)
{
    const Transcript transcript = listed(*first);
    const struct
    {
        const char *name;
        std::function<void()> call;
        QString target;
    } cases[] = {
        {"list",
         [&] { EXPECT_EQ(await(transcripts().listTranscripts(workspaceId, 20)), QList<Transcript> {transcript}); },
         transcriptsPath() + "?limit=20"},
        {"detail",
         [&] {
             const TranscriptDetail detail = await(transcripts().transcriptDetail(workspaceId, transcript.id));
             EXPECT_EQ(detail, TranscriptDetail::fromJson(JsonReader(first->detail)));
             EXPECT_EQ(detail.segments.size(), 3);
             EXPECT_EQ(detail.summaryStatus, TranscriptDetail::SummaryStatus::ready);
         },
         transcriptsPath() + "/" + transcript.id},
        {"download",
         [&] {
             const QString path = await(transcripts().downloadTranscript(workspaceId, transcript, folder.path()));
             EXPECT_EQ(path, QDir(folder.path()).filePath("Design sync-2024-05-06.txt"));
         },
         transcriptsPath() + "/" + transcript.id + "/download"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both counters start afresh for each case, so the checks below prove one token request
        // and one HTTP request per call.
        service.clearRequests();
        tokenRequests = 0;
        c.call();
        EXPECT_EQ(tokenRequests, 1);
        ASSERT_EQ(service.requests().size(), 1);
        expectRequest(service.requests().first(), "GET", c.target, token);
    }
}

// A service-supplied id must not retarget the user's authorised request.
TEST_F(TranscriptsAPITest, IdsStayOnePathSegment)
{
    // The percent sign is encoded as well, "50%" becoming "50%25"; otherwise an id that already
    // looks encoded would be decoded into another one by the service.
    const struct
    {
        const char *raw;
        const char *encoded;
    } values[] = {{"a/b", "a%2Fb"}, {"a?b", "a%3Fb"}, {"a#b", "a%23b"}, {"50%", "50%25"}, {"../x", "..%2Fx"}};
    Transcript transcript = listed(*first);
    for (const auto &value : values) {
        SCOPED_TRACE(value.raw);
        const QString raw = QString::fromUtf8(value.raw);
        const QString encoded = QString::fromUtf8(value.encoded);
        transcript.id = raw;
        const struct
        {
            std::function<QCoro::Task<>()> call;
            QString target;
        } cases[] = {
            {[&] { return discarding(transcripts().listTranscripts(raw, 20)); },
             "/workspaces/" + encoded + "/transcripts?limit=20"},
            {[&] { return discarding(transcripts().transcriptDetail(raw, "t1")); },
             "/workspaces/" + encoded + "/transcripts/t1"},
            {[&] { return discarding(transcripts().transcriptDetail(workspaceId, raw)); },
             transcriptsPath() + "/" + encoded},
            {[&] { return discarding(transcripts().downloadTranscript(raw, listed(*first), folder.path())); },
             "/workspaces/" + encoded + "/transcripts/" + first->id() + "/download"},
            {[&] { return discarding(transcripts().downloadTranscript(workspaceId, transcript, folder.path())); },
             transcriptsPath() + "/" + encoded + "/download"},
        };
        for (const auto &c : cases) {
            service.clearRequests();
            // The fake knows none of these ids, so 404 shows that the request went out and was
            // answered; the target is then compared in its encoded form.
            EXPECT_EQ(awaitError<APIError>(c.call()).status(), 404);
            ASSERT_EQ(service.requests().size(), 1);
            EXPECT_EQ(QString::fromUtf8(service.requests().first().target), c.target);
        }
    }
    // Percent-encoding cannot help here: dots stay as they are, and URL rules resolve "." and ".."
    // away, while an empty id leaves an empty segment. These ids have to fail before a token is
    // even asked for.
    for (const char *value : {"", ".", ".."}) {
        SCOPED_TRACE(value);
        tokenRequests = 0;
        transcript.id = QString::fromUtf8(value);
        awaitError<APIError>(transcripts().listTranscripts(value, 20));
        awaitError<APIError>(transcripts().transcriptDetail(workspaceId, value));
        awaitError<APIError>(transcripts().downloadTranscript(workspaceId, transcript, folder.path()));
        EXPECT_EQ(tokenRequests, 0);
    }
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(TranscriptsAPITest, TheListIsOnePageInTheServicesOrder)
{
    const Transcript second = listed(routes().addCompleted(workspaceId, "Lab", utc(2024, 5, 7)));
    routes().addCompleted(workspaceId, "Den", utc(2024, 5, 8));
    // Three transcripts exist and the limit is 2, so the answer is the first two. A single request
    // shows that no further page is fetched.
    EXPECT_EQ(await(transcripts().listTranscripts(workspaceId, 2)), (QList<Transcript> {listed(*first), second}));
    EXPECT_EQ(service.requests().size(), 1);
    // The limit is not checked on the client: -1 travels in the query and the service refuses it
    // with 400.
    EXPECT_EQ(awaitError<APIError>(transcripts().listTranscripts(workspaceId, -1)).status(), 400);
    EXPECT_EQ(service.requests().last().target, (transcriptsPath() + "?limit=-1").toUtf8());

    const QString empty = service.workspaceState().addWorkspace("Empty", "empty", ada).id;
    EXPECT_TRUE(await(transcripts().listTranscripts(empty, 20)).isEmpty());
}

TEST_F(TranscriptsAPITest, AnswersThatDoNotDecodeFailWhole)
{
    const QString list = transcriptsPath();
    const QString detail = transcriptsPath() + "/" + first->id();
    // One entry or segment that does not decode fails the whole answer; nothing is skipped and no
    // partial list comes back. The good entry beside the bad one in the "one bad entry" row makes
    // that visible.
    QJsonObject badEntry = first->entry;
    badEntry.insert("status", "completed");
    QJsonObject badSegment = first->detail;
    QJsonArray segments = badSegment.value("segments").toArray();
    segments.append(QJsonObject {{"speakerName", "Ana"}, {"startMs", 1.5}, {"text", "x"}});
    badSegment.insert("segments", segments);
    const struct
    {
        const char *name;
        QString path;
        QByteArray body;
    } cases[] = {
        {"a bare array", list, "[]"},
        {"an empty body", list, ""},
        {"a page without items", list, R"({"nextCursor":"2"})"},
        {"one bad entry", list, QJsonDocument(QJsonObject {{"items", QJsonArray {first->entry, badEntry}}}).toJson()},
        {"one bad segment", detail, QJsonDocument(badSegment).toJson()},
        {"a detail that is a list", detail, "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.script("GET", c.path, FakeResponse::json(200, c.body));
        if (c.path == list) {
            awaitError<DecodingError>(transcripts().listTranscripts(workspaceId, 20));
        } else {
            awaitError<DecodingError>(transcripts().transcriptDetail(workspaceId, first->id()));
        }
    }
    // An error status is reported as an APIError, unlike a body that arrives but cannot be
    // decoded.
    EXPECT_EQ(awaitError<APIError>(transcripts().transcriptDetail(workspaceId, "nope")).status(), 404);

    // An empty array of segments is a valid answer and decodes to an empty list.
    QJsonObject noSegments = first->detail;
    noSegments.insert("segments", QJsonArray());
    service.script("GET", detail, FakeResponse::json(200, QJsonDocument(noSegments).toJson()));
    EXPECT_TRUE(await(transcripts().transcriptDetail(workspaceId, first->id())).segments.isEmpty());
}

TEST_F(TranscriptsAPITest, RefusalsAndAMissingTokenFailWithTheirErrors)
{
    routes().setRefusal(503);
    EXPECT_EQ(awaitError<APIError>(transcripts().listTranscripts(workspaceId, 20)).status(), 503);
    EXPECT_EQ(awaitError<APIError>(transcripts().transcriptDetail(workspaceId, first->id())).status(), 503);
    routes().setRefusal(std::nullopt);
    // The service accepts this token, but its user was not added to the workspace, so the answer
    // is 403 and not a failure to get a token.
    token = QStringLiteral("tok-stranger");
    service.workspaceState().acceptToken(token, service.workspaceState().addUser("eve@example.com").id);
    EXPECT_EQ(awaitError<APIError>(transcripts().listTranscripts(workspaceId, 20)).status(), 403);

    service.clearRequests();
    tokenFails = true;
    awaitError<TokenUnavailable>(transcripts().listTranscripts(workspaceId, 20));
    awaitError<TokenUnavailable>(transcripts().transcriptDetail(workspaceId, first->id()));
    // Without a token the call ends before anything is sent.
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(TranscriptsAPITest, DownloadsAreNamedAfterTheRoomAndTheUtcDate)
{
    // Names of the Etc/GMT form count westward, so the minus sign means east of Greenwich.
    const QByteArray savedZone = qgetenv("TZ");
    // Two hours ahead of UTC: 00:30 there on the sixth is 22:30 UTC on the fifth.
    qputenv("TZ", "Etc/GMT-2");
    // The table is built after TZ is set, since the "Late" row holds a local time. A slash turns
    // into a dash, while control, direction and zero-width characters vanish without a substitute.
    // A room called ".." is harmless as a name because the date and ending follow it.
    const struct
    {
        const char *room;
        QDateTime startedAt;
        const char *name;
    } cases[] = {
        {"a/b/c", utc(2024, 5, 6, 9, 30), "a-b-c-2024-05-06.txt"},
        {"Design / Ops", utc(2024, 5, 6, 9, 30), "Design - Ops-2024-05-06.txt"},
        {"Late", QDateTime(QDate(2024, 5, 6), QTime(0, 30), Qt::LocalTime), "Late-2024-05-05.txt"},
        {"..", utc(2024, 5, 6), "..-2024-05-06.txt"},
        {"Caf\u00E9 \u2615", utc(2024, 12, 31, 23, 59), "Caf\u00E9 \u2615-2024-12-31.txt"},
        // What no one could see or type, or what would show another name
        // than the file has, is left out.
        {"line\nbreak\ttab\a", utc(2024, 5, 6), "linebreaktab-2024-05-06.txt"},
        {"invoice\u202Etxt.exe", utc(2024, 5, 6), "invoicetxt.exe-2024-05-06.txt"},
        {"\u2067\u05E6\u05D5\u05D5\u05EA\u2069 \u200Fteam\u200E\u061C", utc(2024, 5, 6),
         "\u05E6\u05D5\u05D5\u05EA team-2024-05-06.txt"},
        {"a\u200Bb\u00ADc\u2060d\uFEFFe\u2066f\u202Ag", utc(2024, 5, 6), "abcdefg-2024-05-06.txt"},
        {"Flag \U0001F3F4\U000E0067\U000E0062\U000E007F", utc(2024, 5, 6), "Flag \U0001F3F4-2024-05-06.txt"},
        // The joiners hold an emoji and a Persian word together.
        {"\U0001F469\u200D\U0001F467 \u0645\u06CC\u200C\u062E\u0648\u0627\u0645", utc(2024, 5, 6),
         "\U0001F469\u200D\U0001F467 \u0645\u06CC\u200C\u062E\u0648\u0627\u0645-2024-05-06.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room);
        Transcript transcript = listed(*first);
        transcript.roomName = QString::fromUtf8(c.room);
        transcript.startedAt = c.startedAt;
        const QString path = await(transcripts().downloadTranscript(workspaceId, transcript, folder.path()));
        EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(c.name));
        // The file has to lie directly in the folder, so no part of a room name may act as a
        // directory.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    }
    savedZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", savedZone);
    // The names all differ, so no download needed a counter and there is one file per row.
    EXPECT_EQ(savedFiles().size(), qsizetype(std::size(cases)));
}

// A file name may have 255 bytes: a long room name is cut there, between
// whole characters, and still leaves room for the counter of a taken name.
TEST_F(TranscriptsAPITest, ALongRoomNameIsCutInWholeCharactersToFitInBytes)
{
    // Three emoji of 4 bytes and two joiners of 3 bytes make the 18.
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    // Of 255 bytes, "-2024-05-06.txt" takes 15 and the longest counter, " 9999999999", takes 11,
    // which leaves 229 for the room. U+4F1A has 3 bytes, so 76 of them fit in 228. After 220
    // letters the family would reach 238, so it is dropped whole.
    const struct
    {
        QString room;
        QString keptRoom;
    } cases[] = {
        {QString(81, QChar(0x4F1A)), QString(76, QChar(0x4F1A))},
        {QString(80, QLatin1Char('a')), QString(80, QLatin1Char('a'))},
        // A family emoji is one character of 18 bytes: it stays whole or goes.
        {QString(220, QLatin1Char('a')) + family, QString(220, QLatin1Char('a'))},
        {QString(300, QLatin1Char('b')), QString(229, QLatin1Char('b'))},
    };
    Transcript transcript = listed(*first);
    for (const auto &c : cases) {
        transcript.roomName = c.room;
        const QString path = await(transcripts().downloadTranscript(workspaceId, transcript, folder.path()));
        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(name, c.keptRoom + "-2024-05-06.txt");
        EXPECT_LE(name.toUtf8().size() + QByteArray(" 9999999999").size(), 255);
        // The second download keeps the same cut: room for the counter is set aside from the
        // start, so adding " 2" shortens nothing.
        const QString again = await(transcripts().downloadTranscript(workspaceId, transcript, folder.path()));
        EXPECT_EQ(QFileInfo(again).fileName(), c.keptRoom + "-2024-05-06 2.txt");
    }
}

TEST_F(TranscriptsAPITest, ATakenNameStepsTheCounterAndNothingIsOverwrittenOrFollowed)
{
    const Transcript transcript = listed(*first);
    const QString name = "Design sync-2024-05-06";
    // The link in the last row points into this other folder. If saving followed the link, the
    // file would turn up here.
    QTemporaryDir outside;
    const QString dangling = QDir(outside.path()).filePath("escaped.txt");
    // The counter takes the first free number, and anything under a name makes it taken. The
    // dangling link is the hard row, as an existence check that follows links reports nothing
    // there.
    const struct
    {
        const char *name;
        std::function<void()> take;
        QString saved;
    } cases[] = {
        {"free", [] {}, name + ".txt"},
        {"a file of that name", [&] { makeFile(name + ".txt"); }, name + " 2.txt"},
        {"names up to 5",
         [&] {
             for (const QString &taken :
                  {name + ".txt", name + " 2.txt", name + " 3.txt", name + " 4.txt", name + " 5.txt"}) {
                 makeFile(taken);
             }
         },
         name + " 6.txt"},
        {"a folder of that name", [&] { QDir(folder.path()).mkdir(name + ".txt"); }, name + " 2.txt"},
        {"a dangling link of that name", [&] { QFile::link(dangling, QDir(folder.path()).filePath(name + ".txt")); },
         name + " 2.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case begins in a new, empty folder. The take functions read folder.path() only
        // when called, so they act on the new one.
        ASSERT_TRUE(folder.remove());
        folder = QTemporaryDir();
        c.take();
        const QStringList before = savedFiles();
        const QString path = await(transcripts().downloadTranscript(workspaceId, transcript, folder.path()));
        EXPECT_EQ(QFileInfo(path).fileName(), c.saved);
        // Exactly one entry is added; a temporary file left beside the saved one would raise the
        // count.
        EXPECT_EQ(savedFiles().size(), before.size() + 1);
        for (const QString &taken : before) {
            const QFileInfo info(QDir(folder.path()).filePath(taken));
            // What was there before has to be as it was: still a folder, still a link, or still an
            // empty file.
            EXPECT_TRUE(info.isDir() || info.isSymLink() || info.size() == 0) << taken.toStdString();
        }
        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), *first->file);
    }
    EXPECT_FALSE(QFileInfo::exists(dangling));
}

TEST_F(TranscriptsAPITest, TheBytesAreSavedAsTheyCame)
{
    // The explicit length is needed because the text holds a zero byte, at which the constructor
    // would otherwise stop after five bytes. The other bytes would be changed by a text
    // conversion, and "\r\n" by a translation of line ends.
    QByteArray binary("caf\xc3\xa9\0\xff\xfe\r\n", 10);
    const QByteArray bodies[] = {binary, QByteArray(), QByteArray(300000, 'x')};
    int index = 0;
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(index++);
        first->file = body;
        Transcript transcript = listed(*first);
        // The download goes ahead all the same: the flag does not stop downloadTranscript().
        transcript.downloadable = false;
        QFile saved(await(transcripts().downloadTranscript(workspaceId, transcript, folder.path())));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), body);
    }
}

TEST_F(TranscriptsAPITest, AFailedDownloadLeavesNoFile)
{
    const Transcript transcript = listed(*first);
    tokenFails = true;
    awaitError<TokenUnavailable>(transcripts().downloadTranscript(workspaceId, transcript, folder.path()));
    EXPECT_TRUE(service.requests().isEmpty());
    tokenFails = false;

    // With no file at the service the answer is 404. An empty QByteArray, as in the test before,
    // is a file of zero bytes and does get saved.
    first->file.reset();
    EXPECT_EQ(awaitError<APIError>(transcripts().downloadTranscript(workspaceId, transcript, folder.path())).status(),
              404);
    routes().setRefusal(500);
    EXPECT_EQ(awaitError<APIError>(transcripts().downloadTranscript(workspaceId, transcript, folder.path())).status(),
              500);
    routes().setRefusal(std::nullopt);
    // Has to be larger than the 4096 byte limit set further down, or the write would not fail.
    first->file = QByteArray(64 * 1024, 'x');

    // A missing target folder is an error and is not created, as the empty listing shows. The
    // error names the full path that was meant to be written.
    const QString missing = QDir(folder.path()).filePath("missing");
    const FileSaveError noFolder
        = awaitError<FileSaveError>(transcripts().downloadTranscript(workspaceId, transcript, missing));
    EXPECT_EQ(noFolder.path(), QDir(missing).filePath("Design sync-2024-05-06.txt"));
    EXPECT_FALSE(noFolder.reason().isEmpty());
    EXPECT_TRUE(savedFiles().isEmpty());

    // A file-size limit makes the write fail half-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG; its default action would end
    // the test process.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered, since an unprivileged process can raise that again up to the
    // hard one.
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // QCoro tasks start running when they are called, so the limit has to be in place before this
    // line.
    auto download = transcripts().downloadTranscript(workspaceId, transcript, folder.path());
    // The error is kept and checked later, because a failing ASSERT returns from the test at once
    // and would leave the limit in force for everything after it.
    std::optional<FileSaveError> halfWritten;
    try {
        await(std::move(download));
    } catch (const FileSaveError &error) {
        halfWritten = error;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(halfWritten);
    EXPECT_EQ(QFileInfo(halfWritten->path()).fileName(), "Design sync-2024-05-06.txt");
    // The part already written has to be removed as well, whatever name it was written under.
    EXPECT_TRUE(savedFiles().isEmpty());
}

// The temporary home comes first, so that the folder is looked up and created below it and not in
// the real home.
TEST(TranscriptDownloadsFolder, IsCreatedWhenMissing)
{
    const TempHome home;
    const QString folder = TranscriptFile::downloadsFolder();
    EXPECT_TRUE(folder.startsWith(home.path()));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace
