/*
 * Drives an UpdateController from feed to installed files against a loopback HTTP server: a test
 * signs a release with a throwaway key, puts feed and archive on the server, awaits check() and
 * compares the outcome, the log lines and the folders on disk. The fixture holds what both sides
 * share, namely the feed bytes, the served archives, the keys, the settings and the lists that the
 * callbacks append to. The server reads these members when a request arrives, so an offer must be
 * in place before check() runs, and installStaged() then acts on what that check staged. Two
 * further groups cover which configurations create a controller and how RelaunchGuard holds a
 * relaunch back during a call.
 */
#include "shell/Updater.h"
#include "fakeservice/FakeHttpServer.h"
#include "shell/RelaunchGuard.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using Outcome = UpdateController::Outcome;

// An Ed25519 signer made afresh with each instance, so two instances never stand for the same
// signer. The wrong-key case depends on that.
struct KeyPair
{
    // Both buffers need their full length before the constructor body runs: libsodium writes the
    // keys in place and is told no size.
    QByteArray publicKey {crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey {crypto_sign_SECRETKEYBYTES, '\0'};

    KeyPair()
    {
        // sodium_init() returns 1 when the library is already running, so only a negative result
        // is a failure and any number of pairs can be made in one process.
        if (sodium_init() < 0) {
            ADD_FAILURE() << "libsodium cannot start";
        }
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }

    QByteArray sign(const QByteArray &data) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        // A detached signature has a fixed length, so the buffer is sized up front and the out
        // parameter for the length can be null.
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(data.constData()),
                             static_cast<unsigned long long>(data.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return signature;
    }
};

// Creates missing parent folders and replaces an existing file. The ASSERT leaves only this
// function, so a caller goes on after a failed open, with the test already marked as failed.
void writeFile(const QString &path, const QByteArray &content,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the content, so the file is complete before its mode changes.
    // setPermissions() sets the whole mode rather than adding to it, so what is not listed is
    // taken away.
    file.close();
    file.setPermissions(permissions);
}

// The executable bit matters beyond this file: tar records the mode, so it travels into the
// archives built from such a tree.
void writeProgram(const QString &path, const QByteArray &content)
{
    writeFile(path, content, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A missing file and an empty one both give empty bytes. Comparing with a non-empty text therefore
// also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A Plendix installation of its own: the program and the marker.
void writeInstallation(const QString &root, const QByteArray &program)
{
    writeProgram(root + "/bin/plendix", program);
    writeFile(QDir(root).filePath(UpdateController::kMarkerName), "Plendix\n");
}

// An installation of version 1.0.0 in a temporary folder, and a loopback
// feed offering what a test puts on it.
class UpdaterTest : public ::testing::Test
{
protected:
    // The server has to listen first, because address() puts its port into every URL. A failed
    // ASSERT here keeps the test body from running at all.
    void SetUp() override
    {
        ASSERT_TRUE(feedServer.listen());
        writeInstallation(installRoot(), "version 1.0.0");
        archive = makeArchive("version 2.0.0");
    }

    QString installRoot() const { return folder.filePath("plendix"); }
    QString installedProgram() const { return readAll(installRoot() + "/bin/plendix"); }
    QUrl address(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(feedServer.port()).arg(path));
    }

    // Packs an installation holding the given program and returns the archive's bytes. The members
    // are named relative to the tree, so bin and the marker lie at the archive's top with no
    // folder around them.
    QByteArray makeArchive(const QByteArray &program)
    {
        // The counter gives every call its own tree and archive: SetUp() takes tree-1, a test's
        // first own call tree-2. Nothing from an earlier version can slip into a later archive.
        const QString tree = folder.filePath("tree-" + QString::number(++archives));
        writeInstallation(tree, program);
        const QString path = folder.filePath("archive-" + QString::number(archives) + ".tar.gz");
        // execute() blocks until tar ends and returns a negative number when it cannot start or
        // crashes, so comparing with 0 covers those cases too.
        const int status = QProcess::execute(
            "tar", {"--create", "--gzip", "--file", path, "--directory", tree, "bin", UpdateController::kMarkerName});
        EXPECT_EQ(status, 0);
        return readAll(path);
    }

    // The feed's entry for bytes as the version, signed by signer over the
    // manifest of signedVersion.
    QJsonObject release(const QString &version, const QByteArray &bytes, const KeyPair &signer,
                        const QString &signedVersion = {})
    {
        // Only version, size and hash are filled in before signing; the address and the page are
        // not. With signedVersion empty the signed version is the one shown in the feed. Passing
        // "99.0" and "0.9.0" gives an entry that says 99.0 over a signature made for 0.9.0.
        UpdateRelease manifest;
        manifest.version = QVersionNumber::fromString(signedVersion.isEmpty() ? version : signedVersion);
        manifest.size = bytes.size();
        manifest.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        return {{"version", version},
                {"url", address("/plendix-" + version + ".tar.gz").toString()},
                {"size", double(bytes.size())},
                {"sha256", QString::fromLatin1(manifest.sha256.toHex())},
                {"ed25519", QString::fromLatin1(signer.sign(UpdateFeed::manifest(manifest)).toBase64())},
                {"page", "https://plendix.example/releases/" + version}};
    }
    // Replaces the whole feed and keeps the order of the entries, which the expected order of log
    // lines relies on. A controller sees the change at its next request, even one created earlier.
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
        // The key must equal the path that release() writes into the entry's URL. Archives of
        // earlier offers stay served, but the new feed no longer names them.
        served.insert("/plendix-" + version + ".tar.gz", bytes);
        offer({release(version, bytes, keys)});
    }

    // Network and settings are passed as pointers to fixture members, so no controller may outlive
    // the fixture. All controllers of a test share the same settings, which is how one can find
    // what another stored. A restart is only recorded, never carried out.
    UpdateController::Setup setup(const QString &root = {})
    {
        UpdateController::Setup setup;
        setup.feed = address("/feed.json");
        setup.publicKey = keys.publicKey;
        setup.running = QVersionNumber(1, 0, 0);
        setup.installRoot = root.isEmpty() ? installRoot() : root;
        setup.programPath = "bin/plendix";
        setup.network = &network;
        setup.defaults = &defaults;
        setup.startAfterExit = [this](const QString &program) { restarts.append(program); };
        return setup;
    }
    std::unique_ptr<UpdateController> controller(const QString &root = {})
    {
        auto updates = std::make_unique<UpdateController>(setup(root));
        updates->onUpdateReady = [this](const QVersionNumber &version) { ready.append(version); };
        return updates;
    }

    // Nothing was unpacked, swapped or restarted.
    void expectNothingInstalled(const UpdateController &updates)
    {
        // This looks at the fixture's own installation even when the controller was given another
        // root. The checks do not stop at the first failure, so one run shows everything that was
        // left behind.
        EXPECT_EQ(installedProgram(), "version 1.0.0");
        EXPECT_FALSE(QFileInfo::exists(updates.stagingFolder()));
        EXPECT_FALSE(QFileInfo::exists(installRoot() + ".previous"));
        EXPECT_TRUE(restarts.isEmpty());
        EXPECT_TRUE(ready.isEmpty());
        EXPECT_FALSE(updates.readyVersion());
    }

    // The order of the members counts: the settings take their path from the folder, and the
    // server's handler reads the feed, the map and the archive. Destruction runs backwards, so the
    // folder is removed after everything that uses it.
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
        // A path that was never registered gets the archive from SetUp(), not an error. A release
        // that should be refused before its download thus cannot pass its test merely because the
        // file was missing.
        FakeResponse answer = FakeResponse::json(200, served.value(request.path(), archive));
        answer.contentType = "application/gzip";
        return answer;
    }};
    QNetworkAccessManager network;
    QSettings defaults {folder.filePath("defaults.ini"), QSettings::IniFormat};
    QStringList restarts;
    QList<QVersionNumber> ready;
    LogCapture log {Log::Category::app};
};

// Follows one controller through two checks and an installation: staging must leave the running
// program alone, and only installStaged() may swap and restart.
TEST_F(UpdaterTest, AVerifiedUpdateWaitsForTheUserAndIsSwappedInWhenTheProgramEnds)
{
    offerSigned("2.0.0", archive);
    std::unique_ptr<UpdateController> updates = controller();
    EXPECT_EQ(await(updates->check()), Outcome::staged);
    EXPECT_EQ(installedProgram(), "version 1.0.0") << "nothing restarts by itself";
    EXPECT_TRUE(restarts.isEmpty());
    EXPECT_EQ(ready, QList {QVersionNumber(2, 0, 0)});
    EXPECT_EQ(updates->readyVersion(), QVersionNumber(2, 0, 0));
    EXPECT_EQ(log.take(), QStringList {"update 2.0.0 ready; it is installed when Plendix restarts"});

    // A newer release before the restart replaces the staged one.
    offerSigned("2.1.0", makeArchive("version 2.1.0"));
    EXPECT_EQ(await(updates->check()), Outcome::staged);
    EXPECT_EQ(updates->readyVersion(), QVersionNumber(2, 1, 0));

    EXPECT_TRUE(updates->installStaged(true));
    EXPECT_EQ(installedProgram(), "version 2.1.0");
    // The copy kept aside is 1.0.0, not 2.0.0: the latter was only staged and never became the
    // installed version.
    EXPECT_EQ(readAll(installRoot() + ".previous/bin/plendix"), "version 1.0.0");
    // The path to start lies in the installation root, where the new program now is, and not in
    // the staging folder, which is gone by the next line.
    EXPECT_EQ(restarts, QStringList {QDir(installRoot()).filePath("bin/plendix")});
    EXPECT_FALSE(QFileInfo::exists(updates->stagingFolder()));
    EXPECT_FALSE(updates->installStaged(true)) << "installed once";
    EXPECT_EQ(restarts.size(), 1);
}

TEST_F(UpdaterTest, QuittingWithoutARestartInstallsAndStartsNothing)
{
    offerSigned("2.0.0", archive);
    std::unique_ptr<UpdateController> updates = controller();
    ASSERT_EQ(await(updates->check()), Outcome::staged);
    // The argument decides only about the restart: with false the swap still takes place, but
    // startAfterExit is not called.
    EXPECT_TRUE(updates->installStaged(false));
    EXPECT_EQ(installedProgram(), "version 2.0.0");
    EXPECT_TRUE(restarts.isEmpty());
}

// Each value breaks one thing a release promises: the content of the archive, the signer, or the
// length of the download.
enum class Refusal {
    tampered,
    wrongKey,
    shortDownload,
};

// Each refusal in a fixture of its own, so one that stages by mistake
// cannot make the next one fail on what it left.
class RefusedUpdateTest : public UpdaterTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(RefusedUpdateTest, LeavesTheInstallationAsItIs)
{
    // Download and entry start out valid and matching, and each case spoils just one of them, so
    // the expected log line can only come from that check.
    QByteArray download = archive;
    QJsonObject entry = release("2.0.0", archive, keys);
    QString line;
    switch (GetParam()) {
    case Refusal::tampered: {
        // Flipping bits always changes the byte, whatever the compressor wrote there.
        const qsizetype middle = download.size() / 2;
        download[middle] = char(download.at(middle) ^ 0x5a);
        line = "update 2.0.0 refused: the archive is not the one the release names";
        break;
    }
    case Refusal::wrongKey: {
        const KeyPair stranger;
        entry = release("2.0.0", archive, stranger);
        line = "update 2.0.0 refused: the signature does not match the release";
        break;
    }
    case Refusal::shortDownload:
        // The entry keeps the full size while the server sends 100 bytes. The archive must be
        // longer than that, since left() returns everything when asked for more than there is.
        download = archive.left(100);
        line = QStringLiteral("update 2.0.0 refused: the download is 100 bytes, the feed says %1").arg(archive.size());
        break;
    }
    served.insert("/plendix-2.0.0.tar.gz", download);
    offer({entry});
    std::unique_ptr<UpdateController> updates = controller();
    // Only staging is ruled out here, as the cases need not share one outcome; the log line below
    // tells them apart.
    EXPECT_NE(await(updates->check()), Outcome::staged);
    EXPECT_EQ(log.take(), QStringList {line});
    expectNothingInstalled(*updates);
}

// The names replace the numeric suffixes in the test's output and must be unique. The return after
// the switch covers a value outside the enumeration.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusedUpdateTest,
                         ::testing::Values(Refusal::tampered, Refusal::wrongKey, Refusal::shortDownload),
                         [](const ::testing::TestParamInfo<Refusal> &info) {
                             switch (info.param) {
                             case Refusal::tampered: return "Tampered";
                             case Refusal::wrongKey: return "WrongKey";
                             case Refusal::shortDownload: return "Short";
                             }
                             return "Unknown";
                         });

// Whoever controls the feed cannot pass an old signed build off as new.
TEST_F(UpdaterTest, AnOldSignedBuildRelabelledAsNewIsRefused)
{
    const QByteArray old = makeArchive("version 0.9.0");
    served.insert("/plendix-99.0.tar.gz", old);
    // Size and hash fit the served archive and the key is the right one. The signed manifest says
    // 0.9.0 while the entry says 99.0, and this difference alone has to cause the refusal.
    offer({release("99.0", old, keys, "0.9.0")});
    std::unique_ptr<UpdateController> updates = controller();
    EXPECT_EQ(await(updates->check()), Outcome::upToDate);
    EXPECT_EQ(log.take(), QStringList {"update 99.0 refused: the signature does not match the release"});
    expectNothingInstalled(*updates);
}

TEST_F(UpdaterTest, ADownloadLongerThanTheFeedSaysIsCutOff)
{
    offerSigned("2.0.0", archive);
    // This must follow offerSigned(), whose value it overwrites. The feed still states the size of
    // the bare archive, so the server sends 4096 bytes more than were announced.
    served.insert("/plendix-2.0.0.tar.gz", archive + QByteArray(4096, 'x'));
    std::unique_ptr<UpdateController> updates = controller();
    EXPECT_EQ(await(updates->check()), Outcome::failed);
    const QStringList lines = log.take();
    // A fatal check, because first() on an empty list is undefined.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("update 2.0.0 refused: ")) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("more than %1 bytes").arg(archive.size())));
    expectNothingInstalled(*updates);
}

TEST_F(UpdaterTest, VersionsAtOrBelowTheRunningOneAreNeverTaken)
{
    // One release equals the running version and one lies below it. Both are validly signed, so
    // the version alone decides, and each leaves its own line in feed order.
    offer({release("1.0.0", archive, keys), release("0.9.0", archive, keys)});
    std::unique_ptr<UpdateController> updates = controller();
    EXPECT_EQ(await(updates->check()), Outcome::upToDate);
    EXPECT_EQ(log.take(),
              (QStringList {"update 1.0.0 refused: not newer than the running 1.0.0",
                            "update 0.9.0 refused: not newer than the running 1.0.0"}));
    expectNothingInstalled(*updates);
}

TEST_F(UpdaterTest, AnArchiveWithoutTheProgramOrTheMarkerIsNotStaged)
{
    // Built by hand because makeArchive() always adds the marker. The archive is signed and served
    // correctly, so the refusal can only come from looking at its contents.
    const QString tree = folder.filePath("unmarked");
    writeProgram(tree + "/bin/plendix", "version 2.0.0");
    const QString path = folder.filePath("unmarked.tar.gz");
    ASSERT_EQ(QProcess::execute("tar", {"--create", "--gzip", "--file", path, "--directory", tree, "bin"}), 0);
    offerSigned("2.0.0", readAll(path));
    std::unique_ptr<UpdateController> updates = controller();
    EXPECT_EQ(await(updates->check()), Outcome::failed);
    EXPECT_EQ(log.take(), QStringList {"update 2.0.0 refused: the archive does not hold .plendix-installation"});
    expectNothingInstalled(*updates);
}

// A per-user program in ~/.local/bin makes "the folder above bin" all of
// ~/.local: keyrings and other programs' data that no update may touch.
TEST_F(UpdaterTest, APerUserInstallationSharedWithOtherProgramsIsNeverReplaced)
{
    const TempHome home;
    const QString local = home.path() + "/.local";
    writeProgram(local + "/bin/plendix", "version 1.0.0");
    writeProgram(local + "/bin/other-tool", "another program");
    writeFile(local + "/share/keyrings/login.keyring", "secrets");
    writeFile(local + "/share/other/data.db", "someone else's");
    const auto survives = [&] {
        EXPECT_EQ(readAll(local + "/bin/plendix"), "version 1.0.0");
        EXPECT_EQ(readAll(local + "/bin/other-tool"), "another program");
        EXPECT_EQ(readAll(local + "/share/keyrings/login.keyring"), "secrets");
        EXPECT_EQ(readAll(local + "/share/other/data.db"), "someone else's");
        EXPECT_FALSE(QFileInfo::exists(local + ".previous"));
        EXPECT_FALSE(QFileInfo::exists(home.path() + "/..local.staging"));
    };

    // Feed, key, network and settings stay those of the fixture; only root and program path come
    // from installedPlatform(), so the test covers how a real program path is turned into a root.
    UpdateController::Setup platform = setup();
    const UpdateController::Setup installed = Updater::installedPlatform(local + "/bin/plendix");
    platform.installRoot = installed.installRoot;
    platform.programPath = installed.programPath;
    // Without this the test could pass for the wrong reason, with a root that is not the shared
    // folder at all.
    ASSERT_EQ(QFileInfo(platform.installRoot).absoluteFilePath(), QFileInfo(local).absoluteFilePath());
    UpdateController updates(platform);
    for (const QString version : {"2.0.0", "2.1.0"}) {
        SCOPED_TRACE(version.toStdString());
        offerSigned(version, makeArchive("version " + version.toUtf8()));
        // The release is announced but not staged, so installStaged() has nothing to swap and
        // returns false even though a restart is asked for.
        EXPECT_EQ(await(updates.check()), Outcome::offered);
        EXPECT_FALSE(updates.installStaged(true));
        survives();
    }
    EXPECT_EQ(updates.offer(), (UpdateOffer {QVersionNumber(2, 1, 0), QUrl("https://plendix.example/releases/2.1.0")}));

    // Unpacked into a folder of its own, the same user's installation takes
    // both updates, and ~/.local keeps everything else.
    const QString own = local + "/opt/plendix";
    // This root lies below the same ~/.local; what sets it apart is that it carries the marker.
    writeInstallation(own, "version 1.0.0");
    UpdateController ownUpdates(setup(own));
    // The controller goes on counting as version 1.0.0 in both rounds, so each release is newer
    // than the running one.
    for (const QString version : {"2.0.0", "2.1.0"}) {
        SCOPED_TRACE(version.toStdString());
        offerSigned(version, makeArchive("version " + version.toUtf8()));
        EXPECT_EQ(await(ownUpdates.check()), Outcome::staged);
        EXPECT_TRUE(ownUpdates.installStaged(false));
        EXPECT_EQ(readAll(own + "/bin/plendix"), "version " + version.toUtf8());
    }
    // Only one earlier version is kept: the second swap replaced the saved 1.0.0 with 2.0.0.
    EXPECT_EQ(readAll(own + ".previous/bin/plendix"), "version 2.0.0");
    EXPECT_EQ(readAll(local + "/share/keyrings/login.keyring"), "secrets");
    EXPECT_EQ(readAll(local + "/bin/other-tool"), "another program");
}

// A system package is the package manager's to update: the offer is kept
// for the menu, and no page opens by itself, then or at the next start.
TEST_F(UpdaterTest, AnInstallationThatCannotBeWrittenRemembersTheOffer)
{
    offerSigned("2.0.0", archive);
    std::unique_ptr<UpdateController> updates = controller(folder.filePath("not-there"));
    EXPECT_EQ(updates->offer(), std::nullopt);
    EXPECT_EQ(await(updates->check()), Outcome::offered);
    EXPECT_EQ(log.take().first(),
              "update 2.0.0 available at https://plendix.example/releases/2.0.0; this "
              "installation is not Plendix's own to replace");
    expectNothingInstalled(*updates);

    const UpdateOffer offer {QVersionNumber(2, 0, 0), QUrl("https://plendix.example/releases/2.0.0")};
    // A new controller knows the offer without having checked, so it must come from the settings
    // that both share.
    EXPECT_EQ(UpdateController(setup(folder.filePath("not-there"))).offer(), offer) << "the next start";
    UpdateController::Setup updated = setup(folder.filePath("not-there"));
    // The stored offer is still 2.0.0, but it no longer counts once the running version has
    // reached it.
    updated.running = QVersionNumber(2, 0, 0);
    EXPECT_EQ(UpdateController(updated).offer(), std::nullopt) << "installed by its package manager meanwhile";
}

TEST_F(UpdaterTest, AnUnreadableFeedIsLogged)
{
    feed = "not json";
    std::unique_ptr<UpdateController> updates = controller();
    EXPECT_EQ(await(updates->check()), Outcome::failed);
    EXPECT_EQ(log.take(), QStringList {"update check failed: the feed is not readable"});
    expectNothingInstalled(*updates);
}

// All cases but the last lack or spoil one of the two settings and must give no controller. "AAAA"
// is valid Base64 but decodes to 3 bytes, where a public key has 32. Plain http is turned down for
// a named host and accepted for the loopback address.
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
        // Without a controller the left side is false, which is what such a case expects. With
        // one, the check must already be under way, as no event loop has run since the
        // constructor.
        EXPECT_EQ(updater.controller() && updater.controller()->isChecking(), test.runs) << "it checks at once";
    }
    // The check that began ends, refused, before the network goes.
    QTest::qWait(100);
}

// The guard asks isCallInProgress at each request, so changing inCall is enough to change its
// answer. A false result means that the caller relaunches itself and the guard keeps nothing.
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
    // There is room for one relaunch: the second request replaces the first, which then never
    // runs.
    EXPECT_TRUE(guard.shouldPostponeRelaunch([&second] { ++second; }));
    // The call still counts as in progress here, so releasing does not ask again; the moment is
    // the caller's choice. The second release finds nothing and runs nothing.
    guard.releasePending();
    guard.releasePending();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(runs, 0) << "the guard never runs what it did not hold";
}

} // namespace
