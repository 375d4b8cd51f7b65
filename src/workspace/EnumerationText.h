#pragma once

#include "foundation/DecodingError.h"
#include "foundation/JsonReader.h"

#include <QString>

#include <optional>

// Reads an optional member whose text must be one of an enumeration's raw
// values: missing or null is none, any other text fails the whole decode.
template<typename Enumeration>
std::optional<Enumeration> readEnumeration(const JsonReader &reader, const QString &key,
                                           std::optional<Enumeration> (*fromRawValue)(const QString &))
{
    const auto text = reader.optionalString(key);
    if (!text) {
        return std::nullopt;
    }
    if (const auto value = fromRawValue(*text)) {
        return value;
    }
    const QString path = reader.codingPath().isEmpty() ? key : reader.codingPath() + QLatin1Char('.') + key;
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        QStringLiteral("cannot initialise from the invalid value \"%1\"").arg(*text));
}
