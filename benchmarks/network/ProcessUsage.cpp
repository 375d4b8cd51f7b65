#include "ProcessUsage.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <unistd.h>

namespace ProcessUsage {

namespace {

// The fields of /proc/PID/stat after the command's closing parenthesis (the
// command itself may hold spaces and parentheses), from the state on.
QList<QByteArray> statFields(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = file.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>() : text.mid(end + 2).split(' ');
}

} // namespace

QList<pid_t> treeOf(pid_t root)
{
    QHash<pid_t, QList<pid_t>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const pid_t pid = pid_t(entry.toInt(&isNumber));
        const QList<QByteArray> fields = isNumber ? statFields(pid) : QList<QByteArray>();
        // State, then the parent's id.
        if (fields.size() > 1) {
            children[pid_t(fields[1].toInt())].append(pid);
        }
    }
    QList<pid_t> tree {root};
    for (qsizetype next = 0; next < tree.size(); ++next) {
        tree.append(children.value(tree[next]));
    }
    return tree;
}

double cpuSeconds(pid_t root)
{
    static const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    double ticks = 0;
    for (const pid_t pid : treeOf(root)) {
        // utime and stime are the 14th and 15th fields of the whole line,
        // the 12th and 13th from the state on.
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 12) {
            ticks += fields[11].toDouble() + fields[12].toDouble();
        }
    }
    return ticks / ticksPerSecond;
}

double memoryMebibytes(pid_t root)
{
    double kibibytes = 0;
    for (const pid_t pid : treeOf(root)) {
        QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("Pss:")) {
                kibibytes += line.mid(4).trimmed().split(' ').value(0).toDouble();
            }
        }
    }
    return kibibytes / 1024;
}

} // namespace ProcessUsage
