#pragma once

#include "foundation/JsonReader.h"

#include <QList>
#include <QString>

#include <optional>

// One page of a paged list. The cursor is opaque: an empty one is still a
// cursor, and only its absence marks the last page.
template<typename T> struct Paginated
{
    QList<T> items;
    std::optional<QString> nextCursor;

    // Every item decodes by T::fromJson; one bad item fails the page.
    static Paginated fromJson(const JsonReader &json)
    {
        return {
            json.list<T>(QStringLiteral("items"), &T::fromJson),
            json.optionalString(QStringLiteral("nextCursor")),
        };
    }

    bool operator==(const Paginated &) const = default;
};
