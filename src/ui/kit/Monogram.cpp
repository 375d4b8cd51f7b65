/*
 * Trims a name and then walks its grapheme boundaries to find where to cut it, so an accented
 * letter or a joined emoji is not split in the middle.
 */
#include "ui/kit/Monogram.h"

#include <QTextBoundaryFinder>

namespace {

bool isHorizontalSpace(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

QStringView trimmedOfHorizontalSpace(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start])) {
        ++start;
    }
    while (end > start && isHorizontalSpace(text[end - 1])) {
        --end;
    }
    return text.sliced(start, end - start);
}

} // namespace

QString Monogram::of(const QString &name, int maxInitials)
{
    const QString trimmed = trimmedOfHorizontalSpace(name).toString();
    if (maxInitials <= 0 || trimmed.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype end = trimmed.size();
    for (int kept = 0; kept < maxInitials; ++kept) {
        const qsizetype next = graphemes.toNextBoundary();
        // toNextBoundary() gives -1 past the end: "Al" with a limit of 3 yields 1, 2, -1, and the
        // cut stays at 2.
        if (next < 0) {
            break;
        }
        end = next;
    }
    return trimmed.left(end).toUpper();
}
