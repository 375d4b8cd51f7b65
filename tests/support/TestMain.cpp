#include "support/TestRunLog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char **argv)
{
    // As in the program: a write to a connection whose other end went away
    // fails rather than ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Plendix"));
    const TestRunLog log;
    // A forked death-test child would wait forever for threads it does not
    // have (the log writer, Qt's own) when it exits; re-running the binary
    // for the death test avoids that.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
