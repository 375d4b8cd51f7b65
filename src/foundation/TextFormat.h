#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <variant>

// One argument of a localised text: a text, or a whole number that is written
// in the locale's digits and grouping.
using FormatArgument = std::variant<QString, qint64>;

// Fills a string-table text with its arguments by the printf rules the tables
// are written in: "%@" for any argument, "%d", "%i", "%u" with the length
// modifiers "h", "hh", "l", "ll", "q", "z", "j", "t" for whole numbers, "%%"
// for a percent sign, and the positional form "%2$@". A conversion whose
// argument is missing, and anything that is not one of these conversions,
// stays in the text as written, so a gap in the tables shows instead of
// reading past the arguments. A text argument that could turn the direction
// of the words around it (right-to-left letters, direction controls) is set
// apart as an isolate.
namespace TextFormat {

QString apply(const QString &format, const QList<FormatArgument> &arguments, const QLocale &locale);

} // namespace TextFormat
