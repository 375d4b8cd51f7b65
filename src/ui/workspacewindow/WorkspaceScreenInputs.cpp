/*
 * Fills the screen's inputs with working desktop defaults, each a replaceable function.
 * onOpenRoom, onStopWaiting, onOpenSettings and revealFile stay empty here, and calling an empty
 * std::function throws, so they must be installed or tested first. The models are kept as plain
 * pointers and must outlive their use.
 */
#include "ui/workspacewindow/WorkspaceScreenInputs.h"

#include "transcripts/TranscriptFile.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

WorkspaceScreenInputs::WorkspaceScreenInputs(Models models, WorkspacesAPI api, QUrl apiBaseURL, QUrl webBaseURL,
                                             QObject *parent)
    : QObject(parent)
    , openExternally([](const QUrl &address) { QDesktopServices::openUrl(address); })
    , copyText([](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    })
    , pastedText([] { return QGuiApplication::clipboard()->text(); })
    , downloadsFolder([] { return TranscriptFile::downloadsFolder(); })
    , sleep(scaledSleep())
    , now([] { return QDateTime::currentDateTimeUtc(); })
    , m_models(models)
    , m_api(std::move(api))
    , m_apiBaseURL(std::move(apiBaseURL))
    , m_webBaseURL(std::move(webBaseURL))
{
}
