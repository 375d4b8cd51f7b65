#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

// One version the update feed offers.
struct UpdateRelease
{
    QVersionNumber version;
    QUrl archive;
    qint64 size = 0;
    // SHA-256 of the archive's bytes.
    QByteArray sha256;
    // Ed25519, detached, over the release's manifest: the version travels
    // with the archive it names, so no feed can relabel an older build.
    QByteArray signature;
    // Where people read about it and fetch it by hand.
    QUrl page;

    bool operator==(const UpdateRelease &) const = default;
};

// The update feed: a JSON object whose "releases" list the versions on offer,
// each with "version", "url", "size", "sha256" (hex), "ed25519" (base64) and
// "page". The signature covers the release's manifest, not the feed.
namespace UpdateFeed {

constexpr qint64 kLargestFeed = 1024 * 1024;
constexpr qint64 kLargestArchive = qint64(1024) * 1024 * 1024;

// The releases that read fully; an entry missing a member or with an address
// that may not be fetched is left out. Nothing when the text is no feed.
std::optional<QList<UpdateRelease>> parse(const QByteArray &json);
// What the publisher signs for a release: its version, the size of its
// archive and the archive's SHA-256, one per line.
QByteArray manifest(const UpdateRelease &release);
// Whether the release's signature is publicKey's over its manifest.
bool isAuthentic(const UpdateRelease &release, const QByteArray &publicKey);
// Whether data is the archive the release names: its size and digest.
bool isArchiveOf(const QByteArray &data, const UpdateRelease &release);
// The newest release strictly above the running version.
std::optional<UpdateRelease> newest(const QList<UpdateRelease> &releases, const QVersionNumber &running);
// https anywhere, plain http only to this machine.
bool isFetchable(const QUrl &url);
// The 32-byte public key written in base64; nothing when it is not one.
std::optional<QByteArray> publicKey(const QString &base64);
// Whether signature is publicKey's over data.
bool isSignedBy(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);

} // namespace UpdateFeed
