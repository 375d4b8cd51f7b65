/*
 * Checks a Keychain against an in-memory store: what reads, writes and removals return, which item
 * a request names, and in what order queued operations reach the store. The tests act through the
 * fixture's keychain and then look at the shared store behind it, through its count, values,
 * requests and journal. Latency or a failure set on the store makes the ordering and error paths
 * happen on demand.
 */
#include "service/Keychain.h"
#include "support/Await.h"
#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class KeychainTest : public ::testing::Test
{
protected:
    // Declared before keychain because members are initialised in declaration order and keychain
    // takes this pointer.
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    Keychain keychain {QStringLiteral("com.plendix.test.session"), std::nullopt, store};

    // Names the item as the fixture's keychain should, with no access group, so a test can look it
    // up in the store directly.
    SecretItem item(const QString &account) const { return SecretItem {keychain.service(), account, std::nullopt}; }
};

TEST_F(KeychainTest, AnAccountNeverWrittenReadsAsNothing)
{
    EXPECT_EQ(await(keychain.data(QStringLiteral("accessToken"))), std::nullopt);
    EXPECT_EQ(await(keychain.string(QStringLiteral("accessToken"))), std::nullopt);
}

TEST_F(KeychainTest, RemovingAnAbsentAccountSucceeds)
{
    EXPECT_NO_THROW(await(keychain.remove(QStringLiteral("refreshToken"))));
}

TEST_F(KeychainTest, WritingTwiceKeepsOneItemWithTheSecondValue)
{
    await(keychain.setString(QStringLiteral("first"), QStringLiteral("accessToken")));
    await(keychain.setString(QStringLiteral("second \u00e9"), QStringLiteral("accessToken")));
    EXPECT_EQ(store->count(), 1);
    EXPECT_EQ(await(keychain.string(QStringLiteral("accessToken"))), QStringLiteral("second \u00e9"));
    // The stored bytes are UTF-8: the single character U+00E9 becomes the two bytes c3 a9.
    EXPECT_EQ(store->value(item(QStringLiteral("accessToken"))), QByteArray("second \xc3\xa9"));
}

TEST_F(KeychainTest, BytesThatAreNotUTF8ReadAsNoText)
{
    // Neither ff nor fe can occur in UTF-8, so the text read gives nothing while the data read
    // still returns all 8 bytes.
    const QByteArray bytes("\xff\xfe token", 8);
    await(keychain.setData(bytes, QStringLiteral("accessToken")));
    EXPECT_EQ(await(keychain.string(QStringLiteral("accessToken"))), std::nullopt);
    EXPECT_EQ(await(keychain.data(QStringLiteral("accessToken"))), bytes);
}

TEST_F(KeychainTest, TheAccessGroupIsGivenOnlyWhenConfigured)
{
    await(keychain.setString(QStringLiteral("x"), QStringLiteral("accessToken")));
    ASSERT_EQ(store->requests().size(), 1);
    EXPECT_EQ(store->requests().first().accessGroup, std::nullopt);

    // Shares the fixture's store, so the last request recorded there is this keychain's removal.
    const Keychain grouped(QStringLiteral("s"), QStringLiteral("TEAM.group"), store);
    await(grouped.remove(QStringLiteral("accessToken")));
    EXPECT_EQ(store->requests().last(),
              (SecretItem {QStringLiteral("s"), QStringLiteral("accessToken"), QStringLiteral("TEAM.group")}));
}

TEST_F(KeychainTest, TheSessionServiceFollowsTheDefaultsSuite)
{
    EXPECT_EQ(Keychain::sessionService(QStringLiteral("com.plendix.desktop")),
              QStringLiteral("com.plendix.desktop.session"));
    EXPECT_EQ(Keychain::sessionService(QString()), QStringLiteral(".session"));
}

TEST_F(KeychainTest, AFailingStoreFailsEveryOperationWithItsStatus)
{
    store->setFailure(-25308);
    EXPECT_EQ(awaitError<KeychainFailure>(keychain.data(QStringLiteral("a"))), KeychainFailure(-25308));
    // Text reads must pass the failure on too; returning nothing would look like an account never
    // written.
    EXPECT_EQ(awaitError<KeychainFailure>(keychain.string(QStringLiteral("a"))).status(), -25308);
    EXPECT_EQ(awaitError<KeychainFailure>(keychain.setString(QStringLiteral("x"), QStringLiteral("a"))).status(),
              -25308);
    EXPECT_EQ(awaitError<KeychainFailure>(keychain.remove(QStringLiteral("a"))).status(), -25308);
}

// A slow write followed by a quick removal: without one queue the removal
// would take effect first and the item would come back.
TEST_F(KeychainTest, OperationsTakeEffectInTheOrderTheyWereCalled)
{
    store->setLatency(MemorySecretStore::Operation::write, 80ms);
    // Nobody waits for the first two, as with the session's background writes.
    keychain.setString(QStringLiteral("a1"), QStringLiteral("accessToken"));
    keychain.setString(QStringLiteral("r1"), QStringLiteral("refreshToken"));
    keychain.remove(QStringLiteral("accessToken"));
    keychain.remove(QStringLiteral("refreshToken"));
    // Nothing above was awaited, so the store is looked at only once the delayed writes and both
    // removals are done.
    await(keychain.drain());
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(store->journal(),
              (QStringList {QStringLiteral("write accessToken"), QStringLiteral("write refreshToken"),
                            QStringLiteral("remove accessToken"), QStringLiteral("remove refreshToken")}));
}

TEST_F(KeychainTest, AFailedOperationDoesNotStopTheNext)
{
    store->setLatency(MemorySecretStore::Operation::write, 20ms);
    store->setFailure(1);
    // The failure is cleared right after this call and before any await, so the write must keep
    // the failure that was set when it was called.
    auto failed = keychain.setString(QStringLiteral("a1"), QStringLiteral("accessToken"));
    store->setFailure(std::nullopt);
    auto next = keychain.setString(QStringLiteral("r1"), QStringLiteral("refreshToken"));
    EXPECT_THROW(await(std::move(failed)), KeychainFailure);
    EXPECT_NO_THROW(await(std::move(next)));
    EXPECT_EQ(store->journal(), QStringList {QStringLiteral("write refreshToken")});
}

TEST_F(KeychainTest, CopiesShareOneQueue)
{
    store->setLatency(MemorySecretStore::Operation::write, 50ms);
    const Keychain copy = keychain;
    keychain.setString(QStringLiteral("a1"), QStringLiteral("accessToken"));
    // Waiting for the removal alone is enough with one queue, because it stands behind the slow
    // write made through the other copy.
    await(copy.remove(QStringLiteral("accessToken")));
    EXPECT_EQ(store->count(), 0);
}

} // namespace
