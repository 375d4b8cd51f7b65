/*
 * Cuts text at each line-break opportunity and trims the pieces, so "Join the call" gives "Join",
 * "the" and "call".
 */
#include "ui/workspacewindow/LineBreaks.h"

#include <QTextBoundaryFinder>

QStringList LineBreaks::unbreakableRuns(const QString &text)
{
    QStringList runs;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = breaks.toNextBoundary();
        // With no further boundary, the rest of the text is the last run.
        if (end < 0) {
            end = text.size();
        }
        const QString run = text.mid(start, end - start).trimmed();
        if (!run.isEmpty()) {
            runs.append(run);
        }
        start = end;
    }
    return runs;
}
