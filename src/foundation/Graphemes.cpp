/*
 * Counts and cuts text by what a reader sees, walking the grapheme boundaries that
 * QTextBoundaryFinder reports.
 */
#include "foundation/Graphemes.h"

#include <QTextBoundaryFinder>

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0, so each step lands on the end of one cluster; empty text
    // gives 0.
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QString leadingGraphemes(const QString &text, qsizetype count)
{
    if (text.size() <= count) {
        return text; // no longer in code units, so none longer in characters
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) {
            return text;
        }
        end = next;
    }
    return text.first(end);
}
