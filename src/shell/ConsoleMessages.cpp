#include "shell/ConsoleMessages.h"

#include "foundation/Log.h"

#include <QLoggingCategory>
#include <QString>

namespace {

QtMessageHandler qtHandler = nullptr;

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt writes it under its default category, with every other warning.
    if (type == QtWarningMsg && message == QLatin1String("PulseAudioService: pa_context_connect() failed")) {
        Log::write(Log::Category::audio, QStringLiteral("no sound server answers: no microphone or speaker to offer"));
        return;
    }
    qtHandler(type, context, message);
}

} // namespace

void ConsoleMessages::install()
{
    // The environment's rules come after these and win.
    QLoggingCategory::setFilterRules(QStringLiteral("plendix.*.info=false"));
    qtHandler = qInstallMessageHandler(&handle);
}
