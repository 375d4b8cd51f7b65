/*
 * Runs an update from the feed to the swapped installation. A check fetches and parses the feed,
 * drops releases with a wrong signature and hands the newest one to take(), which either records
 * an offer or downloads, verifies and unpacks the build into the staging folder. Only then is
 * m_staged set, and installStaged() acts on nothing else. The steps are coroutines on the main
 * thread that can outlive the controller, so they hold a QPointer to it and test that after each
 * wait before touching members.
 */
#include "shell/UpdateController.h"

#include "foundation/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <QPointer>

#include <memory>

namespace {

// Serves both as the request's transfer timeout and as the limit on waiting for the reply:
// 1,800,000 milliseconds, which fits the int that the timeout takes.
constexpr std::chrono::minutes kLongestDownload {30};

void log(const QString &line)
{
    Log::write(Log::Category::app, line);
}

} // namespace

UpdateController::UpdateController(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    m_timer.setInterval(kCheckInterval);
    connect(&m_timer, &QTimer::timeout, this, &UpdateController::checkNow);
}

void UpdateController::start()
{
    m_timer.start();
    checkNow();
}

void UpdateController::checkNow()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    if (!m_isChecking) {
        checking(this);
    }
}

QCoro::Task<UpdateController::Outcome> UpdateController::check()
{
    // A check already under way is not joined; the caller gets failed at once, though the running
    // check may still succeed.
    if (m_isChecking) {
        co_return Outcome::failed;
    }
    co_return co_await checking(this);
}

QString UpdateController::stagingFolder() const
{
    const QFileInfo root(m_setup.installRoot);
    // An installation at /opt/app is staged in /opt/.app.staging. Sharing the parent folder lets
    // installStaged() swap the two by renaming instead of copying.
    return root.absoluteDir().filePath(QStringLiteral(".%1.staging").arg(root.fileName()));
}

QCoro::Task<UpdateController::Outcome> UpdateController::checking(QPointer<UpdateController> self)
{
    // Set before the first wait, so a second call from the timer or the menu already finds it.
    // Every path that leaves the controller alive must reach the reset at the end, or no later
    // check would ever start.
    self->m_isChecking = true;
    QCoro::Task<std::variant<QByteArray, QString>> fetching
        = fetch(self->m_setup.network, self->m_setup.feed, UpdateFeed::kLargestFeed);
    // The controller may be destroyed during this wait. The function is static and goes through
    // self, so there is no hidden use of this afterwards.
    const std::variant<QByteArray, QString> feed = co_await std::move(fetching);
    if (!self) {
        co_return Outcome::failed;
    }
    Outcome outcome = Outcome::failed;
    if (const QString *failure = std::get_if<QString>(&feed)) {
        log(QStringLiteral("update check failed: %1").arg(*failure));
    } else if (const std::optional<QList<UpdateRelease>> releases = UpdateFeed::parse(std::get<QByteArray>(feed));
               !releases) {
        log(QStringLiteral("update check failed: the feed is not readable"));
    } else if (const std::optional<UpdateRelease> newest
               = UpdateFeed::newest(self->authentic(*releases), self->m_setup.running)) {
        // The daily check finds a waiting build again and again; with 1.4 staged and 1.4 newest in
        // the feed, nothing is downloaded twice. A 1.5 would go through take().
        if (self->m_staged && *self->m_staged >= newest->version) {
            outcome = Outcome::staged;
        } else {
            QCoro::Task<Outcome> taking = self->take(*newest);
            outcome = co_await std::move(taking);
        }
    } else {
        // Nothing was left to take, so the log says for each release at or below the running
        // version why it was passed over.
        for (const UpdateRelease &release : *releases) {
            if (release.version <= self->m_setup.running) {
                self->refuse(release,
                             QStringLiteral("not newer than the running %1").arg(self->m_setup.running.toString()));
            }
        }
        outcome = Outcome::upToDate;
    }
    // Tested again because take() waits as well, and the controller may have gone meanwhile.
    if (self) {
        self->m_isChecking = false;
    }
    co_return outcome;
}

// Only what the key signed counts: a release relabelled or altered in the
// feed is refused before anything is downloaded.
QList<UpdateRelease> UpdateController::authentic(const QList<UpdateRelease> &releases) const
{
    QList<UpdateRelease> signedReleases;
    for (const UpdateRelease &release : releases) {
        if (UpdateFeed::isAuthentic(release, m_setup.publicKey)) {
            signedReleases.append(release);
        } else {
            refuse(release, QStringLiteral("the signature does not match the release"));
        }
    }
    return signedReleases;
}

// The release is taken by value because the coroutine still reads it after its waits, when the
// caller's copy could be gone.
QCoro::Task<UpdateController::Outcome> UpdateController::take(UpdateRelease release)
{
    const QPointer<UpdateController> self(this);
    // Decided before the download, so an installation that cannot be replaced costs no more
    // traffic than the feed.
    if (!isInstallationOurOwn()) {
        co_return remember(release);
    }
    // The signed size doubles as the download limit. With a size of 1000, fetch() itself stops at
    // 1001 bytes, while a body of 999 is caught by the comparison below.
    QCoro::Task<std::variant<QByteArray, QString>> downloading = fetch(m_setup.network, release.archive, release.size);
    const std::variant<QByteArray, QString> archive = co_await std::move(downloading);
    if (!self) {
        co_return Outcome::failed;
    }
    if (const QString *failure = std::get_if<QString>(&archive)) {
        refuse(release, *failure);
        co_return Outcome::failed;
    }
    const QByteArray &bytes = std::get<QByteArray>(archive);
    if (bytes.size() != release.size) {
        refuse(release,
               QStringLiteral("the download is %1 bytes, the feed says %2").arg(bytes.size()).arg(release.size));
        co_return Outcome::failed;
    }
    if (!UpdateFeed::isArchiveOf(bytes, release)) {
        refuse(release, QStringLiteral("the archive is not the one the release names"));
        co_return Outcome::failed;
    }

    // Only a verified archive reaches the unpacker, off the main thread.
    const QString staging = stagingFolder();
    // unpack() refuses a folder that already holds files, so what an earlier run left has to go
    // first.
    QDir(staging).removeRecursively();
    // The worker gets its own copies of the arguments and never touches the controller, which may
    // be destroyed while it runs.
    const std::optional<QString> refusal
        = co_await QtConcurrent::run(UpdateArchive::unpack, bytes, staging, m_setup.unpackLimits);
    if (!self) {
        co_return Outcome::failed;
    }
    QDir staged(staging);
    // The new build needs the marker as much as its program: without it isInstallationOurOwn()
    // would be false after the swap, and the installation could take no further update.
    const QString missing = !QFileInfo(staged.filePath(m_setup.programPath)).isExecutable() ? m_setup.programPath
        : !QFileInfo(staged.filePath(kMarkerName)).isFile()                                 ? kMarkerName
                                                                                            : QString();
    if (refusal || !missing.isEmpty()) {
        staged.removeRecursively();
        // After a refused unpacking the folder is gone and the program counts as missing too, so
        // the unpacker's own reason takes precedence.
        refuse(release, refusal.value_or(QStringLiteral("the archive does not hold %1").arg(missing)));
        co_return Outcome::failed;
    }
    // Set only after unpacking and both file checks, because installStaged() takes it as proof
    // that a complete build is waiting.
    m_staged = release.version;
    log(QStringLiteral("update %1 ready; it is installed when Plendix restarts").arg(release.version.toString()));
    if (onUpdateReady) {
        onUpdateReady(release.version);
    }
    co_return Outcome::staged;
}

// An installation that is not Plendix's own alone, or one the user cannot
// write, is left to whoever installed it: the offer is kept for the menu.
UpdateController::Outcome UpdateController::remember(const UpdateRelease &release)
{
    log(QStringLiteral("update %1 available at %2; this installation is not Plendix's own to replace")
            .arg(release.version.toString(), release.page.toString()));
    if (m_setup.defaults) {
        const QJsonObject record {{QStringLiteral("version"), release.version.toString()},
                                  {QStringLiteral("page"), release.page.toString()}};
        // One key holds a single record, so a later offer replaces the earlier one. offer() reads
        // the same two fields back.
        m_setup.defaults->setValue(kOfferKey, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }
    return Outcome::offered;
}

std::optional<UpdateOffer> UpdateController::offer() const
{
    if (!m_setup.defaults) {
        return std::nullopt;
    }
    const QJsonObject record = QJsonDocument::fromJson(m_setup.defaults->value(kOfferKey).toString().toUtf8()).object();
    const UpdateOffer offer {QVersionNumber::fromString(record.value(QStringLiteral("version")).toString()),
                             QUrl(record.value(QStringLiteral("page")).toString(), QUrl::StrictMode)};
    // The stored text is checked anew on each read. A missing or garbled record gives a null
    // version, and an offer of 1.5 disappears once 1.5 is running, although the record itself
    // stays in the settings.
    if (offer.version.isNull() || offer.version <= m_setup.running || !UpdateFeed::isFetchable(offer.page)) {
        return std::nullopt;
    }
    return offer;
}

// Static, with its arguments held by value, so a download does not depend on the controller
// staying alive. The variant carries the body or, as a QString, the reason for failing.
QCoro::Task<std::variant<QByteArray, QString>> UpdateController::fetch(QPointer<QNetworkAccessManager> network,
                                                                       QUrl url, qint64 largest)
{
    if (!UpdateFeed::isFetchable(url)) {
        co_return QStringLiteral("%1 is neither https nor on this machine").arg(url.toDisplayString());
    }
    if (!network) {
        co_return QStringLiteral("no network");
    }
    QNetworkRequest request(url);
    // Redirects are followed, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(std::chrono::milliseconds(kLongestDownload).count()));
    const QPointer<QNetworkReply> reply = network->get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLong = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    // The reply is also the context object, so the connection ends with it. The body and the flag
    // are shared between this handler and the coroutine, and neither has to outlive the other.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, body, tooLong, largest] {
        body->append(raw->readAll());
        if (body->size() > largest) {
            *tooLong = true;
            // The flag is raised first because abort() emits finished at once, and the code after
            // the wait must be able to tell this stop from a network error.
            raw->abort();
        }
    });
    co_await qCoro(raw).waitForFinished(kLongestDownload);
    // The reply belongs to the network manager and is deleted along with it, which can happen
    // during the wait.
    if (!reply) {
        co_return QStringLiteral("%1: the download was dropped").arg(url.toDisplayString());
    }
    reply->deleteLater();
    // Picks up bytes that readyRead has not delivered. They can still push the body over the
    // limit, hence the second size test below.
    if (!*tooLong && reply->error() == QNetworkReply::NoError) {
        body->append(reply->readAll());
    }
    if (*tooLong || body->size() > largest) {
        co_return QStringLiteral("%1 sends more than %2 bytes").arg(url.toDisplayString()).arg(largest);
    }
    if (reply->error() != QNetworkReply::NoError) {
        co_return QStringLiteral("%1: %2").arg(url.toDisplayString(), reply->errorString());
    }
    co_return QByteArray(*body);
}

bool UpdateController::isInstallationOurOwn() const
{
    // The parent folder must be writable as well, since staging and swapping create and rename
    // entries there. A linked root is left out because renaming it would move the link, not the
    // folder behind it.
    const QFileInfo root(m_setup.installRoot);
    const QFileInfo marker(QDir(m_setup.installRoot).filePath(kMarkerName));
    return root.isDir() && !root.isSymLink() && root.isWritable() && QFileInfo(root.absolutePath()).isWritable()
        && marker.isFile() && !marker.isSymLink();
}

// The staged installation takes the running one's place, which stays beside
// it until the next update.
bool UpdateController::installStaged(bool relaunch)
{
    // Asked again here, as the folder may have changed since take() staged the build.
    if (!m_staged || !isInstallationOurOwn()) {
        return false;
    }
    const QString version = m_staged->toString();
    const QString root = QFileInfo(m_setup.installRoot).absoluteFilePath();
    const QString previous = root + QStringLiteral(".previous");
    // Only an earlier installation of ours is ever removed.
    if (QFileInfo::exists(QDir(previous).filePath(kMarkerName))) {
        QDir(previous).removeRecursively();
    }
    // Two renames make the swap: /opt/app moves to /opt/app.previous, then the staged folder moves
    // to /opt/app. If the first fails, the installation has not been moved.
    if (!QDir().rename(root, previous)) {
        log(QStringLiteral("update %1 not installed: %2 cannot be moved aside").arg(version, root));
        return false;
    }
    if (!QDir().rename(stagingFolder(), root)) {
        // Moves the old installation back so that the program's path leads to it again. m_staged
        // stays set, so a later call can try once more.
        QDir().rename(previous, root);
        log(QStringLiteral("update %1 not installed: the staged folder cannot take its place").arg(version));
        return false;
    }
    // The staging folder is now the installation, so a second call has to return false.
    m_staged.reset();
    log(QStringLiteral("update %1 installed").arg(version));
    if (relaunch && m_setup.startAfterExit) {
        // The path is unchanged by the swap, but now leads to the new build.
        m_setup.startAfterExit(QDir(root).filePath(m_setup.programPath));
    }
    return true;
}

// Only writes to the log and remembers nothing, so a refused release is judged afresh at the next
// check.
void UpdateController::refuse(const UpdateRelease &release, const QString &reason) const
{
    log(QStringLiteral("update %1 refused: %2").arg(release.version.toString(), reason));
}
