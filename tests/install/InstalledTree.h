#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Waits on processes of a sanitized build on a loaded machine: not measures,
// only "not forever".
inline constexpr int kPatienceMs = 120000;

struct Output
{
    int exitCode = -1;
    QByteArray text;
};

// A tool run to its end, its output and errors together.
Output run(const QString &program, const QStringList &arguments);
// Whether the condition came true within the patience; the event loop turns
// meanwhile.
bool waitFor(const std::function<bool()> &condition);
QString fileText(const QString &path);
// What the installed program is started with: this process's environment
// (a test's own home among it), the platform given, and no session bus (no
// keychain). The leak check belongs to the test programs; Qt keeps caches to
// the end.
QProcessEnvironment programEnvironment(const QString &platform);
// Ends the program the way the desktop does, with SIGTERM, and expects it to
// take the road of Quit to a clean exit.
void expectCleanQuit(QProcess &program);

// The tree `cmake --install` makes of this build, installed once for the
// test program (by the first suite that needs it) and then moved under a name of emoji, Arabic and CJK, so nothing in
// it may name the folder it was installed to either.
class InstalledTree : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;

    static QString programPath();

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline QString s_root;
};
