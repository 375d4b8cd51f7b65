#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// Encoding counterpart of JsonReader: an absent optional member is left out of
// the object rather than written as null.
namespace JsonWriter {

template<typename T> void insertIfPresent(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value) {
        object.insert(key, *value);
    }
}

// The service's date form: UTC with milliseconds and a "Z".
QString formatDate(const QDateTime &date);

} // namespace JsonWriter
