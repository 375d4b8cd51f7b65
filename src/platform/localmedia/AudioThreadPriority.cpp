#include "platform/localmedia/AudioThreadPriority.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Low among real-time priorities, as PulseAudio asks for its own threads:
// above every ordinary thread, below the system's own real-time work.
constexpr int kRealtimePriority = 5;
// What RealtimeKit grants an ordinary desktop thread that asks to be raised.
constexpr int kRaisedNiceLevel = -11;
// RealtimeKit hands real-time only to a process whose threads cannot hold a
// core for longer than this without blocking (its own upper bound).
constexpr rlim_t kMostRealtimeMicroseconds = 200'000;

bool becomeRealtimeDirectly(pid_t thread)
{
    sched_param parameter {};
    parameter.sched_priority = kRealtimePriority;
    return sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &parameter) == 0;
}

// The answers are not awaited: the thread moves sound meanwhile, and one
// that was not raised runs as before. The nice level is asked first, as
// RealtimeKit's raising resets a real-time thread to ordinary scheduling.
bool askRealtimeKit(pid_t thread)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return false;
    }
    rlimit limit {};
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0
        && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kMostRealtimeMicroseconds)) {
        limit.rlim_cur = limit.rlim_max = kMostRealtimeMicroseconds;
        setrlimit(RLIMIT_RTTIME, &limit);
    }
    const auto ask = [&bus](const char *method, const QVariant &level, pid_t thread) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("/org/freedesktop/RealtimeKit1"),
            QStringLiteral("org.freedesktop.RealtimeKit1"), QString::fromLatin1(method));
        message << QVariant::fromValue(quint64(thread)) << level;
        bus.send(message);
    };
    ask("MakeThreadHighPriority", QVariant::fromValue(qint32(kRaisedNiceLevel)), thread);
    ask("MakeThreadRealtime", QVariant::fromValue(quint32(kRealtimePriority)), thread);
    return true;
}

void raiseNiceLevel(pid_t thread)
{
    // Allowed down to the limit the process was given, if any.
    rlimit limit {};
    const int lowest = getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? 20 - int(std::min<rlim_t>(limit.rlim_cur, 40))
        : kRaisedNiceLevel;
    const int level = std::max(kRaisedNiceLevel, lowest);
    if (level < getpriority(PRIO_PROCESS, id_t(thread))) {
        setpriority(PRIO_PROCESS, id_t(thread), level);
    }
}

void raise(pid_t thread)
{
    if (!becomeRealtimeDirectly(thread) && !askRealtimeKit(thread)) {
        raiseNiceLevel(thread);
    }
}

// A thread raised before runs real-time or at a raised nice level.
bool isRaisedAlready(pid_t thread)
{
    const int policy = sched_getscheduler(thread);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(thread));
    return (policy & ~SCHED_RESET_ON_FORK) != SCHED_OTHER || (errno == 0 && nice < 0);
}

} // namespace

// The thread's own scheduling says whether it was raised: a flag of each
// thread's own would be thread-local storage of a library the media engine
// module loads, which the leak checker's scan of threads trips over.
void AudioThreadPriority::raiseCurrentThread()
{
    const pid_t thread = gettid();
    if (!isRaisedAlready(thread)) {
        raise(thread);
    }
}

void AudioThreadPriority::raiseSoundServerThreads()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const pid_t thread = pid_t(task.toInt());
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "threaded-ml" || isRaisedAlready(thread)) {
            continue;
        }
        raise(thread);
    }
}

void AudioThreadPriority::restoreCurrentThread()
{
    if (!isRaisedAlready(gettid())) {
        return;
    }
    const sched_param ordinary {};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
    setpriority(PRIO_PROCESS, id_t(gettid()), 0);
}
