#include "shell/Updater.h"
#include "fakeservice/FakeHttpServer.h"
#include "shell/RelaunchGuard.h"
#include "support/Await.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using Outcome = UpdateController::Outcome;

struct KeyPair
{
    QByteArray publicKey {crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey {crypto_sign_SECRETKEYBYTES, '\0'};

    KeyPair()
    {
        if (sodium_init() < 0) {
            ADD_FAILURE() << "libsodium cannot start";
        }
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }

    QByteArray sign(const QByteArray &data) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(data.constData()),
                             static_cast<unsigned long long>(data.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return signature;
    }
};

void writeProgram(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An installation of version 1.0.0 in a temporary folder, and a loopback
// feed offering what a test puts on it.
class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(feedServer.listen());
        writeProgram(installRoot() + "/bin/plendix", "version 1.0.0");
        archive = makeArchive("version 2.0.0");
    }

    QString installRoot() const { return folder.filePath("plendix"); }
    QString installedProgram() const { return readAll(installRoot() + "/bin/plendix"); }
    QUrl address(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(feedServer.port()).arg(path));
    }

    QByteArray makeArchive(const QByteArray &program)
    {
        const QString tree = folder.filePath("tree-" + QString::number(++archives));
        writeProgram(tree + "/bin/plendix", program);
        const QString path = folder.filePath("archive-" + QString::number(archives) + ".tar.gz");
        const int status = QProcess::execute("tar", {"--create", "--gzip", "--file", path, "--directory", tree, "bin"});
        EXPECT_EQ(status, 0);
        return readAll(path);
    }

    QJsonObject release(const QString &version, qint64 size, const QByteArray &signature)
    {
        return {{"version", version},
                {"url", address("/plendix-" + version + ".tar.gz").toString()},
                {"size", double(size)},
                {"ed25519", QString::fromLatin1(signature.toBase64())},
                {"page", "https://plendix.example/releases/" + version}};
    }
    void offer(const QList<QJsonObject> &releases)
    {
        QJsonArray list;
        for (const QJsonObject &entry : releases) {
            list.append(entry);
        }
        feed = QJsonDocument(QJsonObject {{"releases", list}}).toJson();
    }
    void offerSigned(const QString &version, const QByteArray &bytes)
    {
        offer({release(version, bytes.size(), keys.sign(bytes))});
    }

    std::unique_ptr<UpdateController> controller(const QByteArray &publicKey, const QString &root = {})
    {
        UpdateController::Setup setup;
        setup.feed = address("/feed.json");
        setup.publicKey = publicKey;
        setup.running = QVersionNumber(1, 0, 0);
        setup.installRoot = root.isEmpty() ? installRoot() : root;
        setup.programPath = "bin/plendix";
        setup.cacheFolder = folder.filePath("cache");
        setup.network = &network;
        setup.restart = [this](const QString &program) { restarts.append(program); };
        return std::make_unique<UpdateController>(setup, guard);
    }

    // Nothing was unpacked, swapped or restarted.
    void expectNothingInstalled(const UpdateController &updates)
    {
        EXPECT_EQ(installedProgram(), "version 1.0.0");
        EXPECT_FALSE(QFileInfo::exists(updates.stagingFolder()));
        EXPECT_TRUE(restarts.isEmpty());
        EXPECT_FALSE(guard.pending);
        EXPECT_TRUE(QDir(folder.filePath("cache/updates")).isEmpty());
    }

    QTemporaryDir folder;
    KeyPair keys;
    QByteArray feed;
    QByteArray archive;
    QMap<QString, QByteArray> served;
    int archives = 0;
    FakeHttpServer feedServer {[this](const FakeRequest &request) {
        if (request.path() == "/feed.json") {
            return FakeResponse::json(200, feed);
        }
        FakeResponse answer = FakeResponse::json(200, served.value(request.path(), archive));
        answer.contentType = "application/gzip";
        return answer;
    }};
    QNetworkAccessManager network;
    RelaunchGuard guard;
    QStringList restarts;
    LogCapture log {Log::Category::app};
};

TEST_F(UpdaterTest, AVerifiedUpdateOutsideACallIsSwappedInAndRelaunched)
{
    offerSigned("2.0.0", archive);
    std::unique_ptr<UpdateController> updates = controller(keys.publicKey);
    EXPECT_EQ(await(updates->check()), Outcome::staged);
    EXPECT_EQ(installedProgram(), "version 2.0.0");
    EXPECT_EQ(readAll(installRoot() + ".previous/bin/plendix"), "version 1.0.0");
    EXPECT_EQ(restarts, QStringList {QDir(installRoot()).filePath("bin/plendix")});
    EXPECT_FALSE(QFileInfo::exists(updates->stagingFolder()));
    EXPECT_EQ(log.take(), (QStringList {"update 2.0.0 ready; relaunching", "update 2.0.0 installed"}));
}

TEST_F(UpdaterTest, DuringACallTheRelaunchWaitsAndTheLaterOfTwoRunsOnce)
{
    bool inCall = true;
    guard.isCallInProgress = [&inCall] { return inCall; };
    offerSigned("2.0.0", archive);
    std::unique_ptr<UpdateController> updates = controller(keys.publicKey);
    EXPECT_EQ(await(updates->check()), Outcome::staged);
    EXPECT_EQ(installedProgram(), "version 1.0.0");
    EXPECT_TRUE(guard.pending);
    EXPECT_TRUE(restarts.isEmpty());

    served.insert("/plendix-2.1.0.tar.gz", makeArchive("version 2.1.0"));
    const QByteArray newer = served.value("/plendix-2.1.0.tar.gz");
    offerSigned("2.1.0", newer);
    EXPECT_EQ(await(updates->check()), Outcome::staged);
    EXPECT_EQ(restarts.size(), 0);

    inCall = false;
    guard.releasePending();
    guard.releasePending();
    EXPECT_EQ(installedProgram(), "version 2.1.0");
    EXPECT_EQ(restarts.size(), 1);
}

TEST_F(UpdaterTest, RefusedUpdatesLeaveTheInstallationAsItIs)
{
    const QByteArray tampered = QByteArray(archive).replace(archive.size() / 2, 1, "!");
    const KeyPair stranger;
    struct Case
    {
        const char *name;
        QByteArray served;
        qint64 size;
        QByteArray signature;
        QString line;
    };
    const QList<Case> cases {
        {"tampered", tampered, tampered.size(), keys.sign(archive),
         "update 2.0.0 refused: the signature does not match the archive"},
        {"wrong key", archive, archive.size(), stranger.sign(archive),
         "update 2.0.0 refused: the signature does not match the archive"},
        {"short", archive.left(100), archive.size(), keys.sign(archive),
         QStringLiteral("update 2.0.0 refused: the download is 100 bytes, the feed says %1").arg(archive.size())},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        served.insert("/plendix-2.0.0.tar.gz", test.served);
        offer({release("2.0.0", test.size, test.signature)});
        std::unique_ptr<UpdateController> updates = controller(keys.publicKey);
        EXPECT_EQ(await(updates->check()), Outcome::failed);
        EXPECT_EQ(log.take(), QStringList {test.line});
        expectNothingInstalled(*updates);
    }
}

TEST_F(UpdaterTest, ADownloadLongerThanTheFeedSaysIsCutOff)
{
    served.insert("/plendix-2.0.0.tar.gz", archive + QByteArray(4096, 'x'));
    offerSigned("2.0.0", archive);
    std::unique_ptr<UpdateController> updates = controller(keys.publicKey);
    EXPECT_EQ(await(updates->check()), Outcome::failed);
    const QStringList lines = log.take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("update 2.0.0 refused: ")) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("more than %1 bytes").arg(archive.size())));
    expectNothingInstalled(*updates);
}

TEST_F(UpdaterTest, VersionsAtOrBelowTheRunningOneAreNeverTaken)
{
    offer({release("1.0.0", archive.size(), keys.sign(archive)), release("0.9.0", archive.size(), keys.sign(archive))});
    std::unique_ptr<UpdateController> updates = controller(keys.publicKey);
    EXPECT_EQ(await(updates->check()), Outcome::upToDate);
    EXPECT_EQ(log.take(),
              (QStringList {"update 1.0.0 refused: not newer than the running 1.0.0",
                            "update 0.9.0 refused: not newer than the running 1.0.0"}));
    expectNothingInstalled(*updates);
}

TEST_F(UpdaterTest, AnInstallationThatCannotBeWrittenIsOnlyToldOnceWithThePage)
{
    offerSigned("2.0.0", archive);
    std::unique_ptr<UpdateController> updates = controller(keys.publicKey, folder.filePath("not-there"));
    QList<UpdateRelease> offered;
    updates->onUpdateOffered = [&offered](const UpdateRelease &release) { offered.append(release); };
    EXPECT_EQ(await(updates->check()), Outcome::offered);
    EXPECT_EQ(await(updates->check()), Outcome::offered);
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.first().page, QUrl("https://plendix.example/releases/2.0.0"));
    EXPECT_EQ(log.take().first(),
              "update 2.0.0 available at https://plendix.example/releases/2.0.0; this installation is not writable");
    expectNothingInstalled(*updates);
}

TEST_F(UpdaterTest, AnUnreadableFeedIsLogged)
{
    feed = "not json";
    std::unique_ptr<UpdateController> updates = controller(keys.publicKey);
    EXPECT_EQ(await(updates->check()), Outcome::failed);
    EXPECT_EQ(log.take(), QStringList {"update check failed: the feed is not readable"});
    expectNothingInstalled(*updates);
}

TEST(UpdaterConfiguration, RunsOnlyWithAFeedAndAKey)
{
    const KeyPair keys;
    const QString key = QString::fromLatin1(keys.publicKey.toBase64());
    struct Case
    {
        const char *name;
        QJsonObject info;
        bool runs;
    };
    const QList<Case> cases {
        {"nothing", {}, false},
        {"no feed", {{Updater::kPublicKeyKey, key}}, false},
        {"empty key", {{Updater::kFeedKey, "https://plendix.example/feed.json"}, {Updater::kPublicKeyKey, ""}}, false},
        {"key not text",
         {{Updater::kFeedKey, "https://plendix.example/feed.json"}, {Updater::kPublicKeyKey, 7}},
         false},
        {"feed in the clear",
         {{Updater::kFeedKey, "http://plendix.example/feed.json"}, {Updater::kPublicKeyKey, key}},
         false},
        {"key too short",
         {{Updater::kFeedKey, "https://plendix.example/feed.json"}, {Updater::kPublicKeyKey, "AAAA"}},
         false},
        {"both", {{Updater::kFeedKey, "http://127.0.0.1:9/feed.json"}, {Updater::kPublicKeyKey, key}}, true},
    };
    QNetworkAccessManager network;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        Updater::Platform platform;
        platform.running = QVersionNumber(1, 0, 0);
        platform.network = &network;
        const Updater updater(test.info, platform);
        EXPECT_EQ(updater.controller() != nullptr, test.runs);
        EXPECT_EQ(updater.controller() && updater.controller()->isChecking(), test.runs) << "it checks at once";
    }
    // The check that began ends, refused, before the network goes.
    QTest::qWait(100);
}

TEST(RelaunchGuardTest, PostponesOnlyDuringACallAndReleasesOnce)
{
    RelaunchGuard guard;
    int runs = 0;
    EXPECT_FALSE(guard.shouldPostponeRelaunch([&runs] { ++runs; })) << "no question installed: no call";
    bool inCall = false;
    guard.isCallInProgress = [&inCall] { return inCall; };
    EXPECT_FALSE(guard.shouldPostponeRelaunch([&runs] { ++runs; }));
    EXPECT_FALSE(guard.pending);

    inCall = true;
    int first = 0;
    int second = 0;
    EXPECT_TRUE(guard.shouldPostponeRelaunch([&first] { ++first; }));
    EXPECT_TRUE(guard.shouldPostponeRelaunch([&second] { ++second; }));
    guard.releasePending();
    guard.releasePending();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(runs, 0) << "the guard never runs what it did not hold";
}

} // namespace
