#include "service/KeychainSecretStore.h"
#include "service/Keychain.h"
#include "support/Await.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

// The desktop keychain through QtKeychain. These tests run only inside
// with-private-keyring, which gives them a Secret Service of their own; run
// any other way they skip rather than touch the user's keyring.

namespace {

const QString kAccess = QStringLiteral("accessToken");
const QString kRefresh = QStringLiteral("refreshToken");

// Why this test cannot run here; nothing when the private bus is as wanted.
std::optional<std::string> whyNotPrivate(const QByteArray &wanted)
{
    const QByteArray mode = qgetenv("PLENDIX_PRIVATE_KEYRING");
    if (mode == "unavailable") {
        return "no Secret Service could be started: " + qgetenv("PLENDIX_PRIVATE_KEYRING_REASON").toStdString();
    }
    if (mode.isEmpty()) {
        return "run through tests/service/with-private-keyring, which starts a Secret Service of its own";
    }
    if (mode != wanted) {
        return "this test wants the private bus " + wanted.toStdString() + ", not " + mode.toStdString();
    }
    return std::nullopt;
}

// A skip in SetUp keeps the test body from running at all.
class PrivateKeyringTest : public ::testing::Test
{
protected:
    explicit PrivateKeyringTest(QByteArray wanted)
        : m_wanted(std::move(wanted))
    {
    }

    void SetUp() override
    {
        if (const auto why = whyNotPrivate(m_wanted)) {
            GTEST_SKIP() << *why;
        }
    }

private:
    QByteArray m_wanted;
};

class WithKeyring : public PrivateKeyringTest
{
protected:
    WithKeyring()
        : PrivateKeyringTest("running")
    {
    }
};

class WithoutKeyring : public PrivateKeyringTest
{
protected:
    WithoutKeyring()
        : PrivateKeyringTest("absent")
    {
    }
};

Keychain realKeychain()
{
    return Keychain(Keychain::sessionService(QStringLiteral("com.plendix.test")), std::nullopt,
                    std::make_shared<KeychainSecretStore>());
}

// Every file under the (throw-away) home that holds the text.
QStringList filesHolding(const QByteArray &text)
{
    QStringList found;
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            found.append(file.fileName());
        }
    }
    return found;
}

TEST_F(WithKeyring, StoresReplacesReadsAndRemovesSecrets)
{
    const Keychain keychain = realKeychain();

    EXPECT_EQ(await(keychain.string(kAccess)), std::nullopt);
    EXPECT_NO_THROW(await(keychain.remove(kAccess)));

    await(keychain.setString(QStringLiteral("first-access-token"), kAccess));
    await(keychain.setString(QStringLiteral("second-access-token \u00e9"), kAccess));
    EXPECT_EQ(await(keychain.string(kAccess)), QStringLiteral("second-access-token \u00e9"));

    const QByteArray notText("\xff\xfe\x00z", 4);
    await(keychain.setData(notText, kRefresh));
    EXPECT_EQ(await(keychain.data(kRefresh)), notText);
    EXPECT_EQ(await(keychain.string(kRefresh)), std::nullopt);

    // Another service name is another set of items.
    const Keychain other(Keychain::sessionService(QStringLiteral("com.plendix.other")), std::nullopt,
                         std::make_shared<KeychainSecretStore>());
    EXPECT_EQ(await(other.string(kAccess)), std::nullopt);

    EXPECT_TRUE(filesHolding("second-access-token").isEmpty()) << "a secret was written in plain text";

    await(keychain.remove(kAccess));
    await(keychain.remove(kRefresh));
    EXPECT_EQ(await(keychain.data(kAccess)), std::nullopt);
    EXPECT_EQ(await(keychain.data(kRefresh)), std::nullopt);
}

// The order holds with the real backend too: a removal asked for after a
// write, neither awaited, leaves no item.
TEST_F(WithKeyring, AWriteDoesNotOvertakeALaterRemoval)
{
    const Keychain keychain = realKeychain();
    keychain.setString(QStringLiteral("written-then-removed"), kAccess);
    keychain.remove(kAccess);
    await(keychain.drain());
    EXPECT_EQ(await(keychain.data(kAccess)), std::nullopt);
}

TEST_F(WithoutKeyring, EveryOperationFailsAndNothingIsWrittenInPlainText)
{
    const Keychain keychain = realKeychain();
    EXPECT_THROW(await(keychain.setString(QStringLiteral("plain-text-canary"), kAccess)), KeychainFailure);
    EXPECT_THROW(await(keychain.data(kAccess)), KeychainFailure);
    EXPECT_THROW(await(keychain.remove(kAccess)), KeychainFailure);
    EXPECT_TRUE(filesHolding("plain-text-canary").isEmpty()) << "the plain-text fallback was used";
}

} // namespace
