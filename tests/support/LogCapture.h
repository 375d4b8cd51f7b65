#pragma once

#include "foundation/Log.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

// Collects the lines written under one log category while it lives, from any
// thread.
class LogCapture
{
public:
    explicit LogCapture(Log::Category category)
        : m_category("plendix." + Log::name(category).toUtf8())
    {
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::capture);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    // The lines so far, and none after.
    QStringList take()
    {
        std::lock_guard guard(m_lock);
        return std::exchange(m_lines, {});
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }

    static void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *self = current();
        if (self && context.category && self->m_category == context.category) {
            std::lock_guard guard(self->m_lock);
            self->m_lines.append(message);
        } else if (self && self->m_previous) {
            self->m_previous(type, context, message);
        }
    }

    const QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_lock;
    QStringList m_lines;
};
