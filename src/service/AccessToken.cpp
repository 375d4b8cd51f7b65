#include "service/AccessToken.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any real expiry, and well inside what a QDateTime can hold: an
// "exp" past it counts as this, rather than overflowing the conversion.
constexpr double kLatestExpirySeconds = 1e13;

std::optional<QByteArray> decodeBase64URL(QString part)
{
    part.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    if (const qsizetype remainder = part.size() % 4; remainder != 0) {
        part.append(QString(4 - remainder, QLatin1Char('=')));
    }
    // Strict: any character outside the alphabet, white space included, or a
    // misplaced "=" fails; so does every length that leaves a remainder of 1.
    auto result = QByteArray::fromBase64Encoding(part.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return std::move(result.decoded);
}

QDateTime expiryFrom(double seconds)
{
    const double bounded = std::clamp(seconds, -kLatestExpirySeconds, kLatestExpirySeconds);
    return QDateTime::fromMSecsSinceEpoch(std::llround(bounded * 1000.0), Qt::UTC);
}

} // namespace

std::optional<AccessToken> AccessToken::parse(const QString &raw)
{
    const QStringList parts = raw.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto payload = decodeBase64URL(parts.at(1));
    if (!payload) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject claims = document.object();
    const QJsonValue subject = claims.value(QStringLiteral("sub"));
    const QJsonValue expiry = claims.value(QStringLiteral("exp"));
    if (!subject.isString() || !expiry.isDouble()) {
        return std::nullopt;
    }
    const QJsonValue email = claims.value(QStringLiteral("email"));
    const QJsonValue version = claims.value(QStringLiteral("tv"));
    return AccessToken {
        raw,
        subject.toString(),
        email.isString() ? email.toString() : QString(),
        version.isDouble() ? version.toInteger(0) : 0,
        expiryFrom(expiry.toDouble()),
    };
}
