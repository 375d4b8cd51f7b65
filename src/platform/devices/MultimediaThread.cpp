#include "platform/devices/MultimediaThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

struct Running
{
    QThread *thread = nullptr;
    QObject *context = nullptr;
};

Running &running();

Running started()
{
    Running started {new QThread, new QObject};
    started.thread->setObjectName(QStringLiteral("multimedia"));
    started.context->moveToThread(started.thread);
    started.thread->start();
    // A thread still waiting on a sound server that does not answer when the
    // application ends is left to end with the process: destroying a running
    // thread would abort, and quitting must not wait half a minute.
    qAddPostRoutine([] {
        Running &ending = running();
        ending.thread->quit();
        if (ending.thread->wait(QDeadlineTimer(1000))) {
            delete ending.context;
            delete ending.thread;
        }
    });
    return started;
}

Running &running()
{
    static Running running = started();
    return running;
}

} // namespace

QThread *MultimediaThread::thread()
{
    return running().thread;
}

QObject *MultimediaThread::context()
{
    return running().context;
}

void MultimediaThreadDetail::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(MultimediaThread::context(), std::move(work), Qt::QueuedConnection);
}
