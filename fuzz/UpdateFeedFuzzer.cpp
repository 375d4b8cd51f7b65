// The update feed and the configured key. The feed reads as a list of the
// releases that are complete, or as none; every release it lists may be
// fetched, has a size within bounds and a signature of the right length.
#include "FuzzCheck.h"

#include "shell/UpdateFeed.h"

#include <sodium.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    if (const std::optional<QList<UpdateRelease>> releases = UpdateFeed::parse(bytes)) {
        for (const UpdateRelease &release : *releases) {
            FUZZ_CHECK(!release.version.isNull());
            FUZZ_CHECK(UpdateFeed::isFetchable(release.archive) && UpdateFeed::isFetchable(release.page));
            FUZZ_CHECK(release.size > 0 && release.size <= UpdateFeed::kLargestArchive);
            FUZZ_CHECK(release.signature.size() == crypto_sign_BYTES);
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
