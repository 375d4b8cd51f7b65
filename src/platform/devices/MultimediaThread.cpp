#include "platform/devices/MultimediaThread.h"

#include <QCoreApplication>
#include <QThread>

namespace {

QThread *startedThread()
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("multimedia"));
    thread->start();
    // A thread still waiting on a sound server that does not answer when the
    // application ends is left to end with the process: destroying a running
    // thread would abort, and quitting must not wait half a minute.
    qAddPostRoutine([] {
        QThread *ending = MultimediaThread::thread();
        ending->quit();
        if (ending->wait(QDeadlineTimer(1000))) {
            delete ending;
        }
    });
    return thread;
}

} // namespace

QThread *MultimediaThread::thread()
{
    static QThread *const thread = startedThread();
    return thread;
}
