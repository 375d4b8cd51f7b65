#pragma once

#include "foundation/Localization.h"
#include "platform/clock/Sleeper.h"
#include "service/WorkspacesAPI.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class WorkspaceScreenInputs;

// What the transcript views read and where their effects go: the endpoint
// set, the texts, the clipboard, the browser, the file manager and the
// Downloads folder. Copied into every task, so work that outlives a view
// still has what it needs.
struct TranscriptViewInputs
{
    WorkspacesAPI api;
    QPointer<Localization> localization;
    QUrl webBaseURL;
    std::function<void(const QString &)> copyText;
    std::function<void(const QUrl &)> openExternally;
    std::function<void(const QString &)> revealFile;
    // Empty when the user has no Downloads folder.
    std::function<QString()> downloadsFolder;
    Sleeper sleep;

    static TranscriptViewInputs from(const WorkspaceScreenInputs &inputs);
};
