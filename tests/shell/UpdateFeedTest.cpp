#include "shell/UpdateFeed.h"

#include <gtest/gtest.h>

namespace {

QByteArray feedWithSize(const QByteArray &size)
{
    const QByteArray signature = QByteArray(64, 's').toBase64();
    const QByteArray digest = QByteArray(32, 'd').toHex();
    return R"({"releases":[{"version":"1.2.0","url":"https://updates.example.com/plendix-1.2.0.tar.gz","size":)" + size
        + R"(,"sha256":")" + digest + R"(","ed25519":")" + signature
        + R"(","page":"https://plendix.example.com/1.2.0"}]})";
}

} // namespace

// The size is a number of the feed's JSON, so it may be any double: one that
// no archive can have leaves its release out, even where it lies beyond what
// a 64-bit integer holds.
TEST(UpdateFeedTest, ASizeNoArchiveCanHaveLeavesItsReleaseOut)
{
    for (const char *size : {"1e118", "-1e300", "9223372036854775808", "1.5", "0", "-1", "1073741825"}) {
        const std::optional<QList<UpdateRelease>> releases = UpdateFeed::parse(feedWithSize(size));
        ASSERT_TRUE(releases) << size;
        EXPECT_TRUE(releases->isEmpty()) << size;
    }
    const std::optional<QList<UpdateRelease>> largest = UpdateFeed::parse(feedWithSize("1073741824"));
    ASSERT_TRUE(largest && largest->size() == 1);
    EXPECT_EQ(largest->first().size, UpdateFeed::kLargestArchive);
}
