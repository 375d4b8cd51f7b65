#pragma once

#include "foundation/DecodingError.h"
#include "foundation/JsonReader.h"

#include <QString>

#include <optional>

template<typename Enumeration> using RawValueReader = std::optional<Enumeration> (*)(const QString &);

namespace EnumerationText {

template<typename Enumeration>
Enumeration known(const JsonReader &reader, const QString &key, const QString &text,
                  RawValueReader<Enumeration> fromRawValue)
{
    if (const auto value = fromRawValue(text)) {
        return *value;
    }
    const QString path = reader.codingPath().isEmpty() ? key : reader.codingPath() + QLatin1Char('.') + key;
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        QStringLiteral("cannot initialise from the invalid value \"%1\"").arg(text));
}

} // namespace EnumerationText

// Reads an optional member whose text must be one of an enumeration's raw
// values: missing or null is none, any other text fails the whole decode.
template<typename Enumeration>
std::optional<Enumeration> readEnumeration(const JsonReader &reader, const QString &key,
                                           RawValueReader<Enumeration> fromRawValue)
{
    const auto text = reader.optionalString(key);
    if (!text) {
        return std::nullopt;
    }
    return EnumerationText::known(reader, key, *text, fromRawValue);
}

// The same for a required member: missing, null or an unknown text fails.
template<typename Enumeration>
Enumeration readRequiredEnumeration(const JsonReader &reader, const QString &key,
                                    RawValueReader<Enumeration> fromRawValue)
{
    return EnumerationText::known(reader, key, reader.string(key), fromRawValue);
}
