// The update feed and the configured key. The feed reads as a list of the
// releases that are complete, or as none; every release it lists may be
// fetched, has a size within bounds, a whole digest and a signature of the
// right length. A release signed by the seeds' key stays bound to its
// version: the same signature never vouches for another one.
#include "FuzzCheck.h"

#include "shell/UpdateFeed.h"

#include <sodium.h>

#include <array>

namespace {

// The seeds' feeds are signed with the key made from these 32 bytes.
QByteArray seedsPublicKey()
{
    FUZZ_CHECK(sodium_init() >= 0);
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed {};
    for (std::size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<unsigned char>(i);
    }
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey {};
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(publicKey.data()), secretKey.data(), seed.data());
    return publicKey;
}

void releaseHolds(const UpdateRelease &release, const QByteArray &publicKey)
{
    FUZZ_CHECK(!release.version.isNull());
    FUZZ_CHECK(UpdateFeed::isFetchable(release.archive) && UpdateFeed::isFetchable(release.page));
    FUZZ_CHECK(release.size > 0 && release.size <= UpdateFeed::kLargestArchive);
    FUZZ_CHECK(release.sha256.size() == crypto_hash_sha256_BYTES);
    FUZZ_CHECK(release.signature.size() == crypto_sign_BYTES);
    FUZZ_CHECK(!UpdateFeed::isArchiveOf(QByteArray(), release));
    if (UpdateFeed::isAuthentic(release, publicKey)) {
        UpdateRelease relabelled = release;
        QList<int> segments = release.version.segments();
        segments.append(1);
        relabelled.version = QVersionNumber(segments);
        FUZZ_CHECK(!UpdateFeed::isAuthentic(relabelled, publicKey));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QByteArray publicKey = seedsPublicKey();
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    if (const std::optional<QList<UpdateRelease>> releases = UpdateFeed::parse(bytes)) {
        for (const UpdateRelease &release : *releases) {
            releaseHolds(release, publicKey);
        }
        if (const std::optional<UpdateRelease> newest = UpdateFeed::newest(*releases, QVersionNumber(1, 0))) {
            FUZZ_CHECK(newest->version > QVersionNumber(1, 0));
            FUZZ_CHECK(releases->contains(*newest));
        }
    }
    if (const std::optional<QByteArray> key = UpdateFeed::publicKey(FuzzCheck::text(data, size))) {
        FUZZ_CHECK(key->size() == crypto_sign_PUBLICKEYBYTES);
    }
    return 0;
}
