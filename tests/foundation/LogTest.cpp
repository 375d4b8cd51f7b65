/*
 * Checks how log lines are formatted and how LogFile stores them: file permissions, rotation,
 * order, and what happens when lines cannot be written in time. append() puts a line into a
 * bounded queue for a writer, so the tests call flush() before they look at the files. Each file
 * test works in a temporary folder of its own; the exit test instead uses the process-wide
 * Log::file() inside a child process.
 */
#include "foundation/Log.h"
#include "foundation/LogFile.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes a file of an exact size, replacing its former content. The assertion needs a void function
// and leaves just this helper, so the calling test still runs on after a failure.
void fill(const QString &path, qint64 bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

// The log holds e-mail addresses: nobody but the user may read it.
bool ownerOnly(QFileDevice::Permissions permissions)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The owner's execute bit is not examined, so the same check suits a file and a folder, which
    // needs that bit to be entered.
    return (permissions & others) == 0 && permissions.testFlag(QFileDevice::ReadOwner)
        && permissions.testFlag(QFileDevice::WriteOwner);
}

// The message that makes a line of exactly this many bytes.
QString messageForLine(qint64 lineBytes)
{
    // An empty message yields the fixed part of a line: stamp, category and line break, 32 bytes
    // for [app]. A 52-byte line thus takes 20 letters, one byte each in UTF-8. The stamp's width
    // does not vary, so the time used here does not matter.
    const qint64 overhead = LogFile::formatLine(QDateTime::currentDateTimeUtc(), Log::Category::app, {}).size();
    return QString(lineBytes - overhead, QLatin1Char('m'));
}

TEST(Log, LineFormat)
{
    const QDateTime stamp(QDate(2026, 1, 31), QTime(23, 59, 59, 999), Qt::UTC);
    EXPECT_EQ(LogFile::formatLine(stamp, Log::Category::auth, QStringLiteral("signed out")),
              QByteArray("2026-01-31 23:59:59.999Z [auth] signed out\n"));
    EXPECT_EQ(LogFile::formatLine(stamp, Log::Category::presence, QStringLiteral("Grüße")),
              QStringLiteral("2026-01-31 23:59:59.999Z [presence] Grüße\n").toUtf8());
}

TEST(Log, LineBreaksAreEscapedSoNoLineCanBeForged)
{
    const QDateTime stamp(QDate(2026, 1, 31), QTime(0, 0), Qt::UTC);
    const QByteArray line = LogFile::formatLine(stamp, Log::Category::auth,
                                                QStringLiteral("user a@b.c\r\n2026-01-31 00:00:00.000Z [auth] forged"));
    EXPECT_EQ(line,
              QByteArray("2026-01-31 00:00:00.000Z [auth] user a@b.c\\r\\n2026-01-31 00:00:00.000Z [auth] forged\n"));
    EXPECT_EQ(line.count('\n'), 1);
}

TEST(Log, CategoriesAreNamedExactly)
{
    EXPECT_EQ(Log::categoryNamed(QStringLiteral("presence")), Log::Category::presence);
    EXPECT_EQ(Log::categoryNamed(QStringLiteral("link")), Log::Category::link);
    EXPECT_FALSE(Log::categoryNamed(QStringLiteral("Presence")).has_value());
    EXPECT_FALSE(Log::categoryNamed(QStringLiteral("notifications")).has_value());
}

TEST(LogFile, FirstLineCreatesAPrivateFolderAndFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state/Plendix"));
    LogFile file(folder);
    file.append(Log::Category::call, QStringLiteral("joined"));
    file.flush();
    EXPECT_TRUE(contents(file.currentPath()).endsWith("Z [call] joined\n"));
    EXPECT_EQ(contents(file.currentPath()).count('\n'), 1);
    EXPECT_TRUE(ownerOnly(QFile::permissions(folder)));
    EXPECT_TRUE(ownerOnly(QFile::permissions(file.currentPath())));
}

TEST(LogFile, RotatesOnlyWhenTheLineWouldPassTheLimit)
{
    struct Case
    {
        qint64 lineBytes;
        bool rotates;
    };
    // The two sizes sit on either side of the limit: 2,097,100 + 52 is exactly the 2,097,152 of
    // kRotationBytes and still fits, while 53 would pass it by one byte.
    for (const Case c : {Case {52, false}, Case {53, true}}) {
        QTemporaryDir dir;
        LogFile file(dir.path());
        fill(file.currentPath(), 2'097'100);
        fill(file.previousPath(), 10);
        file.append(Log::Category::app, messageForLine(c.lineBytes));
        file.flush();
        if (c.rotates) {
            // Rotation replaces the 10-byte previous file with the full one, and the line that did
            // not fit starts the new current file.
            EXPECT_EQ(QFileInfo(file.previousPath()).size(), 2'097'100);
            EXPECT_EQ(QFileInfo(file.currentPath()).size(), c.lineBytes);
        } else {
            EXPECT_EQ(QFileInfo(file.previousPath()).size(), 10);
            EXPECT_EQ(QFileInfo(file.currentPath()).size(), LogFile::kRotationBytes);
        }
    }
}

TEST(LogFile, LinesKeepTheirOrder)
{
    QTemporaryDir dir;
    LogFile file(dir.path());
    for (int i = 0; i < 200; ++i) {
        // Relies on the default queue having room for all 200 lines; a dropped one would change
        // the count checked below.
        file.append(Log::Category::audio, QString::number(i));
    }
    file.flush();
    const QList<QByteArray> lines = contents(file.currentPath()).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 200);
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(lines.at(i).endsWith("[audio] " + QByteArray::number(i)));
    }
}

TEST(LogFile, UnwritableFolderLosesLinesQuietly)
{
    QTemporaryDir dir;
    // A plain file stands where the parent folder should be, so creating the folder fails even for
    // a user whom permissions would not stop.
    fill(dir.filePath(QStringLiteral("blocked")), 1);
    LogFile file(dir.filePath(QStringLiteral("blocked/Plendix")));
    file.append(Log::Category::app, QStringLiteral("lost"));
    file.flush();
    EXPECT_FALSE(QFile::exists(file.currentPath()));
}

// The number a drop line counts; nothing for any other line.
std::optional<int> droppedCount(const QByteArray &line)
{
    const qsizetype start = line.indexOf("[app] ");
    if (start < 0 || !line.contains(" log lines dropped")) {
        return std::nullopt;
    }
    // Skips the 6 characters of "[app] " and reads up to the next space, so "[app] 37 log lines
    // dropped" gives 37.
    return line.mid(start + 6).split(' ').first().toInt();
}

// A writer that falls behind costs lines, not memory: the queue keeps to its
// capacity, and what finds it full is counted in a line of its own where the
// lost lines would have stood.
TEST(LogFile, AWriterThatFallsBehindDropsAndCountsWhatFindsTheQueueFull)
{
    constexpr int kLines = 2000;
    QTemporaryDir dir;
    LogFile file(dir.path(), 4);
    for (int i = 0; i < kLines; ++i) {
        file.append(Log::Category::app, QString::number(i));
    }
    file.flush();
    int kept = 0;
    int dropped = 0;
    int previous = -1;
    for (const QByteArray &line : contents(file.currentPath()).trimmed().split('\n')) {
        if (const std::optional<int> count = droppedCount(line)) {
            EXPECT_GT(*count, 0);
            dropped += *count;
            continue;
        }
        const int number = line.mid(line.indexOf("[app] ") + 6).toInt();
        EXPECT_GT(number, previous) << "lines keep their order";
        previous = number;
        ++kept;
    }
    EXPECT_GT(dropped, 0) << "a writer that opens the file for every line cannot keep up with this";
    // Every appended line must be either in the file or in a drop count. Where the gaps fall
    // depends on thread timing, so the sum is fixed but neither part is.
    EXPECT_EQ(kept + dropped, kLines);
}

// A thread that logs while the process exits meets a closed file, not a
// destroyed one.
TEST(LogDeathTest, LinesLoggedWhileTheProcessExitsAreDroppedSafely)
{
    // Makes the child start the test program afresh instead of continuing from a plain fork, which
    // would be unreliable once other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<bool> logging = false;
            std::thread([] {
                for (;;) {
                    Log::file().append(Log::Category::app, QStringLiteral("late"));
                    logging = true;
                }
            }).detach();
            while (!logging) {
                std::this_thread::yield();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LogFile, DefaultFolderFollowsXdgStateHome)
{
    TempHome home;
    EXPECT_EQ(LogFile::defaultDirectory(), home.path() + QStringLiteral("/.local/state/Plendix"));
    // A relative XDG_STATE_HOME is ignored in favour of the default under the home folder, so the
    // log does not depend on the working directory.
    qputenv("XDG_STATE_HOME", "relative/path");
    EXPECT_EQ(LogFile::defaultDirectory(), QDir::homePath() + QStringLiteral("/.local/state/Plendix"));
}

} // namespace
