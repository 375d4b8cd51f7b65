#pragma once

#include "foundation/Log.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The log file pair "plendix.log" / "plendix.1.log". Lines are stamped by the
// caller and written by one thread of its own, so a caller never waits for the
// disk and lines keep the order in which they were handed in. A stalled disk
// costs lines, not memory: what finds the queue full is dropped and counted,
// and the count is written in its place.
class LogFile
{
public:
    static constexpr qint64 kRotationBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kQueueCapacity = 4096;

    explicit LogFile(QString directory, std::size_t queueCapacity = kQueueCapacity);
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // "$XDG_STATE_HOME/Plendix", or "~/.local/state/Plendix".
    static QString defaultDirectory();
    // One line as written: stamp, category, the message with CR and LF escaped
    // so that no message can forge a line of its own, and a line feed.
    static QByteArray formatLine(const QDateTime &stamp, Log::Category category, const QString &message);

    QString directory() const { return m_directory; }
    QString currentPath() const;
    QString previousPath() const;

    void append(Log::Category category, const QString &message);
    // Blocks until every line handed in so far is on disk (or dropped).
    void flush();
    // Writes what is queued and ends the writer; later lines are dropped.
    void close();

private:
    void run();
    void queueDropCount();
    void writeLine(const QByteArray &line);
    void rotateIfNeeded(qint64 incomingBytes);

    QString m_directory;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<QByteArray> m_pending;
    const std::size_t m_queueCapacity;
    qint64 m_dropped = 0;
    bool m_writing = false;
    bool m_stopping = false;
    // m_stopping, readable without the lock.
    std::atomic<bool> m_closed = false;
    std::thread m_writer;
};
