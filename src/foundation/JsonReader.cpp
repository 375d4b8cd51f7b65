/*
 * Reads JSON members strictly: the getters look a key up through required() or optional(), check
 * its JSON type and return the value or throw DecodingError with the path to the member. That path
 * grows as readers nest, since object() hands the child path(key) as its own prefix. A whole body
 * enters through fromDocument() or arrayFromDocument(), whose errors carry an empty path. Apart
 * from optionalString(), the public optional getters test contains() and then call their required
 * twin, so both share one type check.
 */
#include "foundation/JsonReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>

namespace {

using Kind = DecodingError::Kind;

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a text");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// Leaves by throwing in every case, so a getter can convert the value right after its type check
// without an else branch.
[[noreturn]] void mismatch(const QString &codingPath, const QString &expected, const QJsonValue &value)
{
    throw DecodingError(Kind::typeMismatch, codingPath,
                        QStringLiteral("expected %1 but found %2").arg(expected, typeName(value)));
}

QJsonDocument parseDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(Kind::dataCorrupted, {},
                            QStringLiteral("the data is not valid JSON: %1").arg(error.errorString()));
    }
    return document;
}

bool isWholeNumber(double number)
{
    // Beyond 2^53 a double no longer holds every whole number exactly.
    constexpr double limit = 9007199254740992.0;
    // 3.0 passes, while 3.5 fails because its truncated value is 3. The bound also keeps the cast
    // to qint64 in integer() within range.
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= limit;
}

// Fractions beyond milliseconds are cut: the service's dates carry at most
// three digits, and QDateTime cannot hold more.
QTime timeOf(int hour, int minute, int second, const QString &fraction)
{
    int milliseconds = 0;
    if (!fraction.isEmpty()) {
        // Zeros are added on the right to keep the place value: "5" becomes "500", so .5 is 500
        // ms, while "123456" is cut to "123".
        milliseconds = fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    }
    return QTime(hour, minute, second, milliseconds);
}

} // namespace

JsonReader::JsonReader(QJsonObject object, QString codingPath)
    : m_object(std::move(object))
    , m_codingPath(std::move(codingPath))
{
}

JsonReader JsonReader::fromDocument(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isObject()) {
        throw DecodingError(Kind::typeMismatch, {}, QStringLiteral("expected an object at the top level"));
    }
    return JsonReader(document.object());
}

QJsonArray JsonReader::arrayFromDocument(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isArray()) {
        throw DecodingError(Kind::typeMismatch, {}, QStringLiteral("expected an array at the top level"));
    }
    return document.array();
}

// Matches the form first, then leaves the ranges the pattern lets through, such as month 13 or
// hour 24, to the validity checks of QDate and QTime. A check that fails falls through to the
// single throw at the end.
QDateTime JsonReader::parseDate(const QString &text, const QString &codingPath)
{
    // Built once, on the first call. The zone is mandatory, but its colon is not: Z, +02:00 and
    // +0200 all match.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:?\d{2})$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (match.hasMatch()) {
        const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        const QTime time = timeOf(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                                  match.captured(7));
        const QString zone = match.captured(8);
        int offsetSeconds = 0;
        bool offsetValid = true;
        if (zone != QLatin1String("Z")) {
            // With the colon gone the sign stands at index 0, the hours at 1 and the minutes at 3.
            // "-05:30" becomes "-0530", which gives -(5 * 3600 + 30 * 60) = -19800 seconds.
            const QString digits = QString(zone).remove(QLatin1Char(':'));
            const int hours = digits.mid(1, 2).toInt();
            const int minutes = digits.mid(3, 2).toInt();
            offsetValid = hours <= 23 && minutes <= 59;
            offsetSeconds = (hours * 3600 + minutes * 60) * (digits.startsWith(QLatin1Char('-')) ? -1 : 1);
        }
        if (day.isValid() && time.isValid() && offsetValid) {
            // The clock time is local to its offset, so 10:00 at +02:00 becomes 08:00 UTC. This
            // shift can carry a date over New Year, so the year has to be checked after it.
            const QDateTime instant = QDateTime(day, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
            // Only what the writer can put back into this very form: a date
            // read here may be sent on, and every reader refuses a year of
            // other than four digits.
            if (instant.date().year() >= 1 && instant.date().year() <= 9999) {
                return instant;
            }
        }
    }
    throw DecodingError(Kind::dataCorrupted, codingPath, QStringLiteral("not an ISO-8601 date: ") + text);
}

// A member that is present but null counts as missing here; this is what lets the optional getters
// read null as absent before required() would throw.
bool JsonReader::contains(const QString &key) const
{
    return optional(key).has_value();
}

// Key "id" under the path "user" gives "user.id"; at the top level the key stands alone, without a
// leading dot.
QString JsonReader::path(const QString &key) const
{
    return m_codingPath.isEmpty() ? key : m_codingPath + QLatin1Char('.') + key;
}

// One look-up per member: a large answer reads thousands of them. A missing
// member reads as undefined.
QJsonValue JsonReader::required(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined()) {
        throw DecodingError(Kind::keyNotFound, path(key), QStringLiteral("no value for the key \"%1\"").arg(key));
    }
    if (value.isNull()) {
        throw DecodingError(Kind::valueNotFound, path(key), QStringLiteral("the value is null"));
    }
    return value;
}

std::optional<QJsonValue> JsonReader::optional(const QString &key) const
{
    QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return value;
}

// Takes a value already looked up, together with its finished path, so that it serves object() as
// well as the elements in decodeObjects(), whose paths end in an index such as "items[2]".
JsonReader JsonReader::objectValue(const QJsonValue &value, const QString &codingPath)
{
    if (!value.isObject()) {
        mismatch(codingPath, QStringLiteral("an object"), value);
    }
    return JsonReader(value.toObject(), codingPath);
}

QString JsonReader::stringValue(const QJsonValue &value, const QString &codingPath)
{
    if (!value.isString()) {
        mismatch(codingPath, QStringLiteral("a text"), value);
    }
    return value.toString();
}

// The member's path is spelled out only for an error: a large answer reads
// thousands of members.
QString JsonReader::string(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isString()) {
        mismatch(path(key), QStringLiteral("a text"), value);
    }
    return value.toString();
}

// Looks the key up once, where the other optional getters do so in contains() and again in their
// required twin.
std::optional<QString> JsonReader::optionalString(const QString &key) const
{
    const std::optional<QJsonValue> value = optional(key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->isString()) {
        mismatch(path(key), QStringLiteral("a text"), *value);
    }
    return value->toString();
}

bool JsonReader::boolean(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isBool()) {
        mismatch(path(key), QStringLiteral("a Boolean"), value);
    }
    return value.toBool();
}

std::optional<bool> JsonReader::optionalBoolean(const QString &key) const
{
    // A value of the wrong type still throws: contains() is true for anything but a missing or
    // null member, and boolean() then checks the type.
    return contains(key) ? std::optional(boolean(key)) : std::nullopt;
}

double JsonReader::number(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isDouble()) {
        mismatch(path(key), QStringLiteral("a number"), value);
    }
    return value.toDouble();
}

std::optional<double> JsonReader::optionalNumber(const QString &key) const
{
    return contains(key) ? std::optional(number(key)) : std::nullopt;
}

// QJsonValue reports every number as a double, so the type check alone would let 5.5 through. 5
// and 5.0 are both accepted.
qint64 JsonReader::integer(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isDouble() || !isWholeNumber(value.toDouble())) {
        mismatch(path(key), QStringLiteral("a whole number"), value);
    }
    return static_cast<qint64>(value.toDouble());
}

std::optional<qint64> JsonReader::optionalInteger(const QString &key) const
{
    return contains(key) ? std::optional(integer(key)) : std::nullopt;
}

// string() first refuses a missing, null or non-text member; text that is no date then fails in
// parseDate() as dataCorrupted.
QDateTime JsonReader::date(const QString &key) const
{
    return parseDate(string(key), path(key));
}

std::optional<QDateTime> JsonReader::optionalDate(const QString &key) const
{
    return contains(key) ? std::optional(date(key)) : std::nullopt;
}

JsonReader JsonReader::object(const QString &key) const
{
    // Unlike in the scalar getters, the path is needed on success too: the child reader keeps it
    // as the prefix for its own errors.
    return objectValue(required(key), path(key));
}

std::optional<JsonReader> JsonReader::optionalObject(const QString &key) const
{
    return contains(key) ? std::optional(object(key)) : std::nullopt;
}

// Only the array itself is checked. Its elements may be of any type until list() passes them
// through objectValue().
QJsonArray JsonReader::array(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isArray()) {
        mismatch(path(key), QStringLiteral("an array"), value);
    }
    return value.toArray();
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString &key) const
{
    return contains(key) ? std::optional(array(key)) : std::nullopt;
}
