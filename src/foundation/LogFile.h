#pragma once

#include "foundation/Log.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The log file pair "plendix.log" / "plendix.1.log". Lines are stamped by the
// caller and written by one thread of its own, so a caller never waits for the
// disk and lines keep the order in which they were handed in.
class LogFile
{
public:
    static constexpr qint64 kRotationBytes = 2 * 1024 * 1024;

    explicit LogFile(QString directory);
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

private:
    void run();
    void writeLine(const QByteArray &line);
    void rotateIfNeeded(qint64 incomingBytes);

    QString m_directory;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<QByteArray> m_pending;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer;
};
