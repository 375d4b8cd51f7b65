#pragma once

#include "foundation/DecodingError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The strict decoding toolkit every service model is read with. A required
// member that is missing, null or of another JSON type throws DecodingError;
// an optional member that is missing or null reads as absent, but one of the
// wrong type still throws. Members a model does not read are ignored.
class JsonReader
{
public:
    explicit JsonReader(QJsonObject object, QString codingPath = {});

    // The whole body of an answer: it must be one JSON object.
    static JsonReader fromDocument(const QByteArray &bytes);
    // The whole body of an answer: it must be one JSON array.
    static QJsonArray arrayFromDocument(const QByteArray &bytes);

    // The ISO-8601 rule of the service: a full date-time with its zone,
    // with or without fractional seconds. Returns a UTC date-time.
    static QDateTime parseDate(const QString &text, const QString &codingPath);

    const QJsonObject &object() const { return m_object; }
    const QString &codingPath() const { return m_codingPath; }
    bool contains(const QString &key) const;

    QString string(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    bool boolean(const QString &key) const;
    std::optional<bool> optionalBoolean(const QString &key) const;
    qint64 integer(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;
    double number(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;
    QDateTime date(const QString &key) const;
    std::optional<QDateTime> optionalDate(const QString &key) const;
    JsonReader object(const QString &key) const;
    std::optional<JsonReader> optionalObject(const QString &key) const;
    QJsonArray array(const QString &key) const;
    std::optional<QJsonArray> optionalArray(const QString &key) const;

    // Decodes every element of a required array of objects; one bad element
    // fails the whole list.
    template<typename T> QList<T> list(const QString &key, const std::function<T(const JsonReader &)> &decode) const
    {
        return decodeObjects<T>(array(key), path(key), decode);
    }

    template<typename T>
    static QList<T> decodeObjects(const QJsonArray &array, const QString &codingPath,
                                  const std::function<T(const JsonReader &)> &decode)
    {
        QList<T> items;
        items.reserve(array.size());
        for (qsizetype index = 0; index < array.size(); ++index) {
            const QString elementPath = QStringLiteral("%1[%2]").arg(codingPath).arg(index);
            items.append(decode(objectValue(array.at(index), elementPath)));
        }
        return items;
    }

    static JsonReader objectValue(const QJsonValue &value, const QString &codingPath);
    static QString stringValue(const QJsonValue &value, const QString &codingPath);

private:
    QString path(const QString &key) const;
    QJsonValue required(const QString &key) const;
    std::optional<QJsonValue> optional(const QString &key) const;

    QJsonObject m_object;
    QString m_codingPath;
};
