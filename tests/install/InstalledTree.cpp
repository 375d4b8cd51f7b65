/*
 * Runs tools and the installed program for the install tests, and prepares the tree they share.
 * The first suite to start installs the build into a temporary folder and moves it; each test then
 * checks that the moved tree is there before it runs the program from it.
 */
#include "install/InstalledTree.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

Output run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A tool that outlasts the patience is killed and waited for again, so that its end is
    // recorded; it then counts as crashed and gives -1 with the output so far.
    if (!process.waitForFinished(kPatienceMs)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, kPatienceMs);
}

// A file that cannot be opened reads as empty, so a caller can poll for a log that the program has
// yet to create.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QProcessEnvironment programEnvironment(const QString &platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    environment.remove(QStringLiteral("LSAN_OPTIONS"));
    return environment;
}

// The program must still be running, since processId() is 0 once it has ended.
void expectCleanQuit(QProcess &program)
{
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kPatienceMs));
    // Dying of the signal itself would count as a crash, so a normal exit shows that the program
    // handled SIGTERM.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

void InstalledTree::SetUpTestSuite()
{
    // Runs once for each suite built on this class, but the static folder makes later suites reuse
    // the tree. It is set before installing, so a failed install is not tried again.
    if (s_folder) {
        return;
    }
    s_folder = std::make_unique<QTemporaryDir>();
    const QString installed = s_folder->filePath(QStringLiteral("installed"));
    const Output install = run(QStringLiteral(PLENDIX_CMAKE_COMMAND),
                               {QStringLiteral("--install"), QStringLiteral(PLENDIX_BUILD_DIR),
                                QStringLiteral("--prefix"), installed, QStringLiteral("--strip")});
    ASSERT_EQ(install.exitCode, 0) << install.text.toStdString();
    s_root = s_folder->filePath(QStringLiteral("moved to Plendix 🎧 مجلد 文件夹"));
    ASSERT_TRUE(QDir().rename(installed, s_root));
}

void InstalledTree::SetUp()
{
    // s_root stays empty if the install failed and names no folder if the move failed; both skip
    // the test. The skip returns only from this method, so a derived SetUp must ask IsSkipped()
    // before going on.
    if (!s_folder || !QFileInfo(s_root).isDir()) {
        GTEST_SKIP() << "the tree was not installed (see the first failure)";
    }
}

QString InstalledTree::programPath()
{
    return QDir(s_root).filePath(QStringLiteral("bin/plendix"));
}
