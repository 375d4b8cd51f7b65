/*
 * Formats a date-time, converted to UTC first so the literal Z holds.
 */
#include "foundation/JsonWriter.h"

QString JsonWriter::formatDate(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}
