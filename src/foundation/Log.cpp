/*
 * Sends each line to two places: the Qt logging category that belongs to its Log::Category, and
 * the process-wide LogFile. write() is the entry point; file() creates the log file on first use
 * and arranges for it to be closed at exit.
 */
#include "foundation/Log.h"

#include "foundation/LogFile.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(appLog, "plendix.app")
Q_LOGGING_CATEGORY(callLog, "plendix.call")
Q_LOGGING_CATEGORY(authLog, "plendix.auth")
Q_LOGGING_CATEGORY(presenceLog, "plendix.presence")
Q_LOGGING_CATEGORY(audioLog, "plendix.audio")
Q_LOGGING_CATEGORY(shareLog, "plendix.share")
Q_LOGGING_CATEGORY(linkLog, "plendix.link")

const QLoggingCategory &loggingCategory(Log::Category category)
{
    switch (category) {
    case Log::Category::app: return appLog();
    case Log::Category::call: return callLog();
    case Log::Category::auth: return authLog();
    case Log::Category::presence: return presenceLog();
    case Log::Category::audio: return audioLog();
    case Log::Category::share: return shareLog();
    case Log::Category::link: return linkLog();
    }
    return appLog();
}

// categoryNamed() searches only this list, so a new category must be added here as well as in the
// two switches, or its name will not be recognised.
constexpr Log::Category kCategories[]
    = {Log::Category::app,   Log::Category::call,  Log::Category::auth, Log::Category::presence,
       Log::Category::audio, Log::Category::share, Log::Category::link};

} // namespace

QString Log::name(Category category)
{
    switch (category) {
    case Category::app: return QStringLiteral("app");
    case Category::call: return QStringLiteral("call");
    case Category::auth: return QStringLiteral("auth");
    case Category::presence: return QStringLiteral("presence");
    case Category::audio: return QStringLiteral("audio");
    case Category::share: return QStringLiteral("share");
    case Category::link: return QStringLiteral("link");
    }
    return {};
}

std::optional<Log::Category> Log::categoryNamed(const QString &text)
{
    for (Category category : kCategories) {
        // Compares with name() so that the spelling of each category is kept in one place.
        if (name(category) == text) {
            return category;
        }
    }
    return std::nullopt;
}

void Log::write(Category category, const QString &message)
{
    // Without noquote() the message would appear in quotation marks with its special characters
    // escaped.
    qCInfo(loggingCategory(category)).noquote() << message;
    file().append(category, message);
}

namespace {

// Ends the writer with the other statics, after it has written what it holds.
struct LogFileCloser
{
    LogFile *file;
    ~LogFileCloser() { file->close(); }
};

} // namespace

// Never destroyed: a thread that logs while the process exits still finds a
// live file, which drops its lines once closed.
LogFile &Log::file()
{
    // Constructing the LogFile starts its writer thread, so a process that never calls file() has
    // none to end.
    static LogFile *const logFile = new LogFile(LogFile::defaultDirectory());
    static const LogFileCloser closer {logFile};
    return *logFile;
}
