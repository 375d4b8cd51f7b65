#pragma once

#include <QString>

// How many characters a reader sees in the text: its grapheme clusters, so
// that a flag, an emoji with its skin tone or a letter with its combining
// marks counts once, however many code units it takes.
qsizetype graphemeCount(const QString &text);

// The text's first count characters, as graphemeCount counts them: a cut
// never splits an emoji, a flag, a surrogate pair or a letter from its marks.
// The text itself when it is no longer.
QString leadingGraphemes(const QString &text, qsizetype count);
