#pragma once

#include "foundation/Log.h"
#include "foundation/LogFile.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <optional>

// The log file of a test program lives in one temporary folder for the whole
// run, removed once the writer has closed. The writer takes its folder from
// the environment the first time anything logs: left to a test's temporary
// home, it would write that home back after the test removed it, and leave it
// behind in the temporary folder of the machine. A death test's child, which
// runs this program again and ends without cleaning up, writes to its
// parent's folder.
class TestRunLog
{
public:
    TestRunLog()
    {
        QByteArray folder = qgetenv(kFolderVariable);
        if (folder.isEmpty()) {
            m_folder.emplace();
            folder = m_folder->path().toUtf8();
            qputenv(kFolderVariable, folder);
        }
        const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", folder);
        Log::file();
        if (stateHome.isNull()) {
            qunsetenv("XDG_STATE_HOME");
        } else {
            qputenv("XDG_STATE_HOME", stateHome);
        }
    }
    ~TestRunLog() { Log::file().close(); }
    TestRunLog(const TestRunLog &) = delete;
    TestRunLog &operator=(const TestRunLog &) = delete;

private:
    static constexpr const char *kFolderVariable = "PLENDIX_TEST_RUN_LOG";
    std::optional<QTemporaryDir> m_folder;
};
