/*
 * Turns a display name into a dash-separated ASCII slug, walking it one user-perceived character
 * at a time, so "Café 2" becomes "caf-2".
 */
#include "ui/workspacewindow/Slug.h"

#include <QTextBoundaryFinder>

namespace {

constexpr qsizetype kMaximumLength = 40;

// A letter with a combining accent is one character of several code units, so it fails the length
// test and counts as a separator.
bool isAsciiLetterOrDigit(QStringView character)
{
    if (character.size() != 1) {
        return false;
    }
    const char16_t c = character.front().unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace

QString Slug::from(const QString &name)
{
    const QString text = name.toLower().trimmed();
    QString slug;
    // Starting as if after a dash keeps a leading symbol from producing one.
    bool afterDash = true;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end >= 0; end = characters.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        start = end;
        if (isAsciiLetterOrDigit(character)) {
            slug.append(character);
            afterDash = false;
        } else {
            if (!afterDash) {
                slug.append(QLatin1Char('-'));
            }
            afterDash = true;
        }
    }
    // The service refuses an address ending in a dash, so the cut must not leave one either.
    slug.truncate(kMaximumLength);
    // Also drops the dash left by a name ending in a symbol: "room!" gives "room-", then "room".
    while (slug.endsWith(QLatin1Char('-'))) {
        slug.chop(1);
    }
    return slug;
}
