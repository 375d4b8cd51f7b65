/*
 * Splits the cores this process may use into a measured pair and the rest, and applies such lists
 * as Linux affinity masks. The split only computes lists; nothing is pinned until a caller passes
 * them to pinThisThread or pinProcess.
 */
#include "CoreSplit.h"

#include <QDir>
#include <QStringList>

#include <sched.h>

namespace {

constexpr int kMeasuredCores = 2;

cpu_set_t setOf(const QList<int> &cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) {
        CPU_SET(core, &set);
    }
    return set;
}

} // namespace

QList<int> allowedCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QList<int> cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int core = 0; core < CPU_SETSIZE; ++core) {
            if (CPU_ISSET(core, &allowed)) {
                cores.append(core);
            }
        }
    }
    return cores;
}

CoreSplit CoreSplit::ofThisProcess()
{
    const QList<int> cores = allowedCores();
    CoreSplit split;
    if (cores.size() <= kMeasuredCores) {
        split.measured = cores;
        split.others = cores;
        split.compromise = QStringLiteral("only %1 core(s) here: the double runs on the measured cores and competes "
                                          "with the call; its own CPU is still not counted")
                               .arg(cores.size());
        return split;
    }
    // With cores 0, 1, 2 and 3 allowed, 0 and 1 are measured and 2 and 3 go to the others.
    split.measured = cores.mid(0, kMeasuredCores);
    split.others = cores.mid(kMeasuredCores);
    return split;
}

bool pinThisThread(const QList<int> &cores)
{
    const cpu_set_t set = setOf(cores);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

bool pinProcess(pid_t pid, const QList<int> &cores)
{
    const cpu_set_t set = setOf(cores);
    const QStringList threads
        = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Affinity is set per thread, hence the walk through the task folder. No threads found, as
    // when the process is gone, counts as failure.
    bool pinned = !threads.isEmpty();
    for (const QString &thread : threads) {
        // The call stands before the && so that one failure does not keep the remaining threads
        // from being pinned.
        pinned = sched_setaffinity(pid_t(thread.toInt()), sizeof set, &set) == 0 && pinned;
    }
    return pinned;
}

QString describeCores(const QList<int> &cores)
{
    QStringList names;
    for (const int core : cores) {
        names.append(QString::number(core));
    }
    return names.join(u',');
}
