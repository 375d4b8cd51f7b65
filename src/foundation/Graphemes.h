#pragma once

#include <QString>

// How many characters a reader sees in the text: its grapheme clusters, so
// that a flag, an emoji with its skin tone or a letter with its combining
// marks counts once, however many code units it takes.
qsizetype graphemeCount(const QString &text);
