#include "ui/workspacewindow/TranscriptViewInputs.h"

#include "ui/workspacewindow/WorkspaceScreenInputs.h"

TranscriptViewInputs TranscriptViewInputs::from(const WorkspaceScreenInputs &inputs)
{
    // The window's callbacks are looked up when used, so a later change of
    // them (a test's, for instance) reaches views already on screen.
    const QPointer<const WorkspaceScreenInputs> source(&inputs);
    return {
        inputs.api(),
        inputs.localization(),
        inputs.webBaseURL(),
        [source](const QString &text) {
            if (source && source->copyText) {
                source->copyText(text);
            }
        },
        [source](const QUrl &address) {
            if (source && source->openExternally) {
                source->openExternally(address);
            }
        },
        [source](const QString &path) {
            if (source && source->revealFile) {
                source->revealFile(path);
            }
        },
        [source] { return source && source->downloadsFolder ? source->downloadsFolder() : QString(); },
        inputs.sleep,
    };
}
