#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What the client reads out of a JSON Web Token the service issued: who it is
// for and when it expires. The signature is neither decoded nor checked; the
// raw text only ever goes back to the service, which verifies it.
struct AccessToken
{
    QString raw;
    QString subject; // "sub"
    QString email; // "email", empty when missing or not a text
    qint64 tokenVersion; // "tv", 0 when missing or not a whole number
    QDateTime expiresAt; // "exp", seconds since 1970 with their fraction (to the millisecond), UTC

    // Nothing when the text is not three dot-separated parts whose middle one
    // is a base64url JSON object with a text "sub" and a numeric "exp".
    static std::optional<AccessToken> parse(const QString &raw);

    bool operator==(const AccessToken &) const = default;
};
