/*
 * Picks which plain text a copy action yields, and passes the localized labels that the text
 * builder puts into it.
 */
#include "ui/workspacewindow/TranscriptCopyText.h"

#include "foundation/Localization.h"
#include "transcripts/TranscriptText.h"

std::optional<QString> TranscriptCopyText::of(const TranscriptDetail &detail, TranscriptCopyKind kind,
                                              const Localization &l)
{
    if (kind == TranscriptCopyKind::transcript) {
        return TranscriptText::plainText(detail, l.text(QStringLiteral("workspace.transcripts.chatBadge")),
                                         QLocale::system());
    }
    // The summary's presence alone decides here; its status is not consulted. Callers must handle
    // the empty result as nothing to copy.
    if (!detail.summary) {
        return std::nullopt;
    }
    return TranscriptText::plainText(*detail.summary, l.text(QStringLiteral("workspace.transcripts.summary.decisions")),
                                     l.text(QStringLiteral("workspace.transcripts.summary.actionItems")));
}
