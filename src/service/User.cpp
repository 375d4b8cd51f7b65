/*
 * Converts a user between JSON and the User value and derives the name to show. The date coding is
 * chosen by the caller and handed down to the date helpers in both directions, so an object must
 * be read with the coding it was written with.
 */
#include "service/User.h"

#include "foundation/JsonWriter.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

const QString kId = QStringLiteral("id");
const QString kEmail = QStringLiteral("email");
const QString kName = QStringLiteral("name");
const QString kAvatarUrl = QStringLiteral("avatarUrl");
const QString kVerifiedAt = QStringLiteral("verifiedAt");
const QString kCreatedAt = QStringLiteral("createdAt");

const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
// Far beyond any real date and well inside what a QDateTime holds.
constexpr double kLatestSeconds = 1e13;

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QDateTime readDate(const JsonReader &reader, const QString &key, User::DateCoding dates)
{
    if (dates == User::DateCoding::iso8601) {
        return reader.date(key);
    }
    const double seconds = reader.number(key);
    // Tested before the conversion: 1e13 seconds are 1e16 milliseconds, which llround's 64-bit
    // result still holds, while a far larger number would not fit.
    if (std::fabs(seconds) > kLatestSeconds) {
        const QString path = reader.codingPath().isEmpty() ? key : reader.codingPath() + QLatin1Char('.') + key;
        throw DecodingError(DecodingError::Kind::dataCorrupted, path, QStringLiteral("a date out of range"));
    }
    // 1.5 gives 2001-01-01 00:00:01.500 UTC. Rounding keeps a fraction stored slightly too low
    // from losing a millisecond.
    return kReferenceDate.addMSecs(std::llround(seconds * 1000.0));
}

std::optional<QDateTime> readOptionalDate(const JsonReader &reader, const QString &key, User::DateCoding dates)
{
    // A key the reader reports as present must decode: a bad date throws instead of reading as
    // none.
    return reader.contains(key) ? std::optional(readDate(reader, key, dates)) : std::nullopt;
}

QJsonValue dateValue(const QDateTime &date, User::DateCoding dates)
{
    if (dates == User::DateCoding::iso8601) {
        return JsonWriter::formatDate(date);
    }
    return static_cast<double>(kReferenceDate.msecsTo(date)) / 1000.0;
}

} // namespace

QString User::displayName() const
{
    // An empty name falls through too, since all_of is true for no characters.
    if (name && !std::all_of(name->begin(), name->end(), isSpaceOrTab)) {
        return *name;
    }
    // Whole characters: an "@" that carries a combining mark is another
    // character and does not end the name.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, email);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        if (QStringView(email).sliced(start, end - start) == QLatin1String("@")) {
            return email.left(start);
        }
        start = end;
    }
    return email;
}

User User::fromJson(const JsonReader &reader, DateCoding dates)
{
    return User {
        reader.string(kId),
        reader.string(kEmail),
        reader.optionalString(kName),
        reader.optionalString(kAvatarUrl),
        readOptionalDate(reader, kVerifiedAt, dates),
        readDate(reader, kCreatedAt, dates),
    };
}

QJsonObject User::toJson(DateCoding dates) const
{
    QJsonObject object {{kId, id}, {kEmail, email}};
    JsonWriter::insertIfPresent(object, kName, name);
    JsonWriter::insertIfPresent(object, kAvatarUrl, avatarUrl);
    if (verifiedAt) {
        object.insert(kVerifiedAt, dateValue(*verifiedAt, dates));
    }
    object.insert(kCreatedAt, dateValue(createdAt, dates));
    return object;
}
