#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// A server a test starts ends when the test's process does, however that
// ends: one left behind by a crashed test holds the test's output open, and
// ctest then waits for it until the test's time runs out, hiding the crash
// behind a timeout, and it keeps its ports from the next run.
inline void endWithTheTest(QProcess &process)
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have gone between fork and prctl, too late to send it.
        if (::getppid() != test) {
            ::_exit(1);
        }
    });
}
