/*
 * Queues stamped log lines in memory and lets one background thread append them to a file.
 * append() formats on the caller's thread and queues under m_mutex; run() takes one line at a time
 * and releases the lock during the disk work. m_wake tells the writer of a new line or a stop, and
 * m_idle tells flush() that nothing is queued or being written.
 */
#include "foundation/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

const QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;

QString escaped(QString message)
{
    return message.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

} // namespace

// A capacity of 0 is raised to 1, or no line could ever be queued. m_writer is declared last in
// the class, so the mutex, conditions and queue exist before run() uses them.
LogFile::LogFile(QString directory, std::size_t queueCapacity)
    : m_directory(std::move(directory))
    , m_queueCapacity(std::max<std::size_t>(queueCapacity, 1))
    , m_writer([this] { run(); })
{
}

LogFile::~LogFile()
{
    close();
}

void LogFile::close()
{
    {
        std::lock_guard lock(m_mutex);
        // The thread can be joined only once, and the destructor calls close() again after an
        // explicit one.
        if (m_stopping) {
            return;
        }
        m_stopping = true;
        m_closed.store(true, std::memory_order_release);
    }
    m_wake.notify_one();
    m_writer.join();
}

QString LogFile::defaultDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Plendix");
}

// The time is written by hand rather than through QDateTime's formatting: a
// thread may still log while the process exits, when Qt's locale data is
// already gone.
QByteArray LogFile::formatLine(const QDateTime &stamp, Log::Category category, const QString &message)
{
    const qint64 msecs = stamp.toMSecsSinceEpoch();
    const std::time_t seconds = static_cast<std::time_t>(msecs / 1000);
    std::tm utc {};
    // gmtime_r() fills this call's own buffer, so threads formatting at the same moment do not
    // share one.
    gmtime_r(&seconds, &utc);
    char time[96];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d.%03dZ [", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(msecs % 1000));
    const QString line
        = QLatin1String(time) + Log::name(category) + QStringLiteral("] ") + escaped(message) + QLatin1Char('\n');
    return line.toUtf8();
}

QString LogFile::currentPath() const
{
    return m_directory + QStringLiteral("/plendix.log");
}

QString LogFile::previousPath() const
{
    return m_directory + QStringLiteral("/plendix.1.log");
}

void LogFile::append(Log::Category category, const QString &message)
{
    if (m_closed.load(std::memory_order_acquire)) {
        return;
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
    QByteArray line = formatLine(now, category, message);
    {
        std::lock_guard lock(m_mutex);
        // Checked again under the lock: close() may have come while the line was being formatted,
        // and the writer may already be gone.
        if (m_stopping) {
            return;
        }
        // The count goes where the lost lines would have stood: after every
        // older line still queued, before this newer one.
        if (m_dropped > 0 && m_pending.size() < m_queueCapacity) {
            queueDropCount();
        }
        // The drop report takes a slot itself. With a capacity of 4 and 3 lines waiting it fills
        // the last one, so this line is dropped and starts a new count at 1.
        if (m_pending.size() >= m_queueCapacity) {
            ++m_dropped;
            return;
        }
        m_pending.push_back(std::move(line));
    }
    m_wake.notify_one();
}

// Called with the lock held.
void LogFile::queueDropCount()
{
    const QString message = QStringLiteral("%1 log lines dropped: the log file fell behind").arg(m_dropped);
    m_pending.push_back(formatLine(QDateTime::currentDateTimeUtc(), Log::Category::app, message));
    m_dropped = 0;
}

void LogFile::flush()
{
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough: the last line leaves it before it is written, and m_writing
    // covers that gap.
    m_idle.wait(lock, [this] { return m_pending.empty() && !m_writing; });
}

void LogFile::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        // Empty after the wait means a stop was asked for, so the thread ends only once the queue
        // is drained.
        if (m_pending.empty()) {
            return;
        }
        QByteArray line = std::move(m_pending.front());
        m_pending.pop_front();
        m_writing = true;
        lock.unlock();
        writeLine(line);
        lock.lock();
        m_writing = false;
        // Without this, a count would stay unreported until another line came. As the report is
        // queued, flush() waits for it too.
        if (m_pending.empty() && m_dropped > 0) {
            queueDropCount();
        }
        if (m_pending.empty()) {
            m_idle.notify_all();
        }
    }
}

// Every failure here loses this one line only; the next line tries afresh.
void LogFile::writeLine(const QByteArray &line)
{
    if (QDir().mkpath(m_directory)) {
        QFile::setPermissions(m_directory, kOwnerOnlyFolder);
    }
    rotateIfNeeded(line.size());
    QFile file(currentPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnlyFile)) {
        file.write(line);
    }
}

// The size is read afresh for every line, so another writer or a deleted file
// never leaves a stale count behind.
void LogFile::rotateIfNeeded(qint64 incomingBytes)
{
    const QFileInfo current(currentPath());
    // The limit is 2097152 bytes: a file of 2097100 still takes a line of 52, while one of 53
    // rotates it first.
    if (!current.exists() || current.size() + incomingBytes <= kRotationBytes) {
        return;
    }
    // QFile::rename() does not overwrite an existing file, so the older log has to go first.
    QFile::remove(previousPath());
    QFile::rename(currentPath(), previousPath());
}
