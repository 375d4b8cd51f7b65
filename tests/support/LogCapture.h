#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

// Collects what is written to one logging category ("plendix.call") while it
// lives; lines of other categories go on as before. One at a time.
class LogCapture
{
public:
    explicit LogCapture(QByteArray category)
        : m_category(std::move(category))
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

    // The lines so far, and none after.
    QStringList take() { return std::exchange(m_lines, {}); }

private:
    static LogCapture *&current()
    {
        static LogCapture *capturing = nullptr;
        return capturing;
    }

    static void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *self = current();
        if (context.category && self->m_category == context.category) {
            self->m_lines.append(message);
        } else if (self->m_previous) {
            self->m_previous(type, context, message);
        }
    }

    QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
