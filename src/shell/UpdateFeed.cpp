/*
 * Reads the update feed's JSON into releases and holds the checks that are made on them before an
 * update is used. parse only judges the shape of an entry; it verifies no signature, and neither
 * does newest. A caller therefore runs isAuthentic on the release it picks, and isArchiveOf on the
 * bytes it downloaded. The digest links the two, since it is part of the signed manifest and is
 * what the archive is hashed against. The functions share no state, and bad input gives nullopt, a
 * skipped entry or false.
 */
#include "shell/UpdateFeed.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

namespace {

constexpr qsizetype kDigestBytes = 32;

// Dotted numbers and nothing else: a suffix would be dropped from what is
// signed.
QVersionNumber versionOf(const QString &text)
{
    // fromString stops at the first character it cannot read and stores its index in end. For
    // "1.2.0-beta" end is 5 while the text has 10 characters, so the result is the null version,
    // which releaseOf rejects.
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(text, &end);
    return end == text.size() ? version : QVersionNumber();
}

// Works in three passes: the JSON types, then the range of the size, then the decoded values. The
// decoders do not report errors here; a bad value shows up as a null version, an unfetchable
// address or a wrong length in the last check.
std::optional<UpdateRelease> releaseOf(const QJsonObject &entry)
{
    const QJsonValue version = entry.value(QStringLiteral("version"));
    const QJsonValue url = entry.value(QStringLiteral("url"));
    const QJsonValue size = entry.value(QStringLiteral("size"));
    const QJsonValue sha256 = entry.value(QStringLiteral("sha256"));
    const QJsonValue signature = entry.value(QStringLiteral("ed25519"));
    const QJsonValue page = entry.value(QStringLiteral("page"));
    if (!version.isString() || !url.isString() || !size.isDouble() || !sha256.isString() || !signature.isString()
        || !page.isString()) {
        return std::nullopt;
    }
    // Bounded as a number first: converting one beyond what a qint64 holds is
    // undefined.
    const double bytes = size.toDouble();
    // Written as a negated range so that a NaN, for which both comparisons are false, is rejected
    // too.
    if (!(bytes > 0 && bytes <= double(UpdateFeed::kLargestArchive))) {
        return std::nullopt;
    }
    UpdateRelease release;
    release.version = versionOf(version.toString());
    release.archive = QUrl(url.toString(), QUrl::StrictMode);
    release.size = qint64(bytes);
    release.sha256 = QByteArray::fromHex(sha256.toString().toLatin1());
    // With this option a decoding error yields an empty array, which the length check below turns
    // away.
    release.signature
        = QByteArray::fromBase64(signature.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    release.page = QUrl(page.toString(), QUrl::StrictMode);
    // Comparing the size back with the number rejects fractions: 1.5 becomes 1, and 0.5 passes the
    // range check above but becomes 0. fromHex skips characters that are not hex digits, so the
    // length of the text is checked as well: a digest written with colons still decodes to 32
    // bytes but is longer than 64 characters.
    if (release.version.isNull() || !UpdateFeed::isFetchable(release.archive) || double(release.size) != bytes
        || release.sha256.size() != kDigestBytes || sha256.toString().size() != 2 * kDigestBytes
        || release.signature.size() != crypto_sign_BYTES || !UpdateFeed::isFetchable(release.page)) {
        return std::nullopt;
    }
    return release;
}

} // namespace

// Text that is not JSON, or has no "releases" array, gives nullopt, while an empty array gives an
// empty list. Callers can thus tell a broken feed from one with nothing on offer.
std::optional<QList<UpdateRelease>> UpdateFeed::parse(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonValue releases = document.object().value(QStringLiteral("releases"));
    if (!document.isObject() || !releases.isArray()) {
        return std::nullopt;
    }
    QList<UpdateRelease> readable;
    for (const QJsonValue &entry : releases.toArray()) {
        // An entry that is no object becomes an empty one here, fails the type checks and is
        // skipped without spoiling the others.
        if (std::optional<UpdateRelease> release = releaseOf(entry.toObject())) {
            readable.append(std::move(*release));
        }
    }
    return readable;
}

// The signature covers these exact bytes, including the last newline and the lowercase hex digits,
// so any change here makes existing signatures fail. The version is written from its parsed
// numbers: a feed's "1.02" appears as "1.2".
QByteArray UpdateFeed::manifest(const UpdateRelease &release)
{
    return QStringLiteral("plendix-update 1\nversion %1\nsize %2\nsha256 %3\n")
        .arg(release.version.toString())
        .arg(release.size)
        .arg(QString::fromLatin1(release.sha256.toHex()))
        .toUtf8();
}

bool UpdateFeed::isAuthentic(const UpdateRelease &release, const QByteArray &publicKey)
{
    return isSignedBy(manifest(release), release.signature, publicKey);
}

// The size is compared first, so data of the wrong length is turned away without being hashed.
bool UpdateFeed::isArchiveOf(const QByteArray &data, const UpdateRelease &release)
{
    return data.size() == release.size && QCryptographicHash::hash(data, QCryptographicHash::Sha256) == release.sha256;
}

// The feed's order does not matter. Versions compare number by number, so 1.10 is above 1.9; among
// equal versions the first one listed stays, because the comparison is strict.
std::optional<UpdateRelease> UpdateFeed::newest(const QList<UpdateRelease> &releases, const QVersionNumber &running)
{
    std::optional<UpdateRelease> best;
    for (const UpdateRelease &release : releases) {
        if (release.version > running && (!best || release.version > best->version)) {
            best = release;
        }
    }
    return best;
}

bool UpdateFeed::isFetchable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    const QString host = url.host();
    return scheme == QLatin1String("http")
        && (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback());
}

// Surrounding white space is trimmed first, because the strict decoding would otherwise fail on
// something like a trailing newline.
std::optional<QByteArray> UpdateFeed::publicKey(const QString &base64)
{
    const QByteArray::FromBase64Result key
        = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != crypto_sign_PUBLICKEYBYTES) {
        return std::nullopt;
    }
    return key.decoded;
}

bool UpdateFeed::isSignedBy(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    // libsodium takes no length for the signature or the key and reads a fixed number of bytes
    // from each pointer, so shorter arrays must be stopped here. sodium_init returns 1 when it has
    // already run, hence only a negative result counts as failure.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}
