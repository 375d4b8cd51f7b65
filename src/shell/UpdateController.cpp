#include "shell/UpdateController.h"

#include "foundation/Log.h"
#include "shell/RelaunchGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>

#include <QCoroNetworkReply>
#include <QCoroProcess>

#include <QPointer>

#include <memory>

namespace {

constexpr std::chrono::minutes kLongestDownload {30};

void log(const QString &line)
{
    Log::write(Log::Category::app, line);
}

} // namespace

UpdateController::UpdateController(Setup setup, RelaunchGuard &guard, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_guard(guard)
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
    if (!m_isChecking) {
        checking(this);
    }
}

QCoro::Task<UpdateController::Outcome> UpdateController::check()
{
    if (m_isChecking) {
        co_return Outcome::failed;
    }
    co_return co_await checking(this);
}

QString UpdateController::stagingFolder() const
{
    const QFileInfo root(m_setup.installRoot);
    return root.absoluteDir().filePath(QStringLiteral(".%1.staging").arg(root.fileName()));
}

QCoro::Task<UpdateController::Outcome> UpdateController::checking(QPointer<UpdateController> self)
{
    self->m_isChecking = true;
    QCoro::Task<std::variant<QByteArray, QString>> fetching
        = fetch(self->m_setup.network, self->m_setup.feed, UpdateFeed::kLargestFeed);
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
    } else if (const std::optional<UpdateRelease> newest = UpdateFeed::newest(*releases, self->m_setup.running)) {
        if (self->m_staged && *self->m_staged >= newest->version) {
            outcome = Outcome::staged;
        } else {
            QCoro::Task<Outcome> taking = self->take(*newest);
            outcome = co_await std::move(taking);
        }
    } else {
        for (const UpdateRelease &release : *releases) {
            self->refuse(release,
                         QStringLiteral("not newer than the running %1").arg(self->m_setup.running.toString()));
        }
        outcome = Outcome::upToDate;
    }
    if (self) {
        self->m_isChecking = false;
    }
    co_return outcome;
}

QCoro::Task<UpdateController::Outcome> UpdateController::take(UpdateRelease release)
{
    const QPointer<UpdateController> self(this);
    if (!isInstallationWritable()) {
        log(QStringLiteral("update %1 available at %2; this installation is not writable")
                .arg(release.version.toString(), release.page.toString()));
        // Told once per version, not at every check.
        if (onUpdateOffered && m_offered != release.version) {
            m_offered = release.version;
            onUpdateOffered(release);
        }
        co_return Outcome::offered;
    }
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
    if (!UpdateFeed::isSignedBy(bytes, release.signature, m_setup.publicKey)) {
        refuse(release, QStringLiteral("the signature does not match the archive"));
        co_return Outcome::failed;
    }

    // Only a verified archive reaches the disk and the unpacker.
    const QString cache = QDir(m_setup.cacheFolder).filePath(QStringLiteral("updates"));
    const QString archivePath = QDir(cache).filePath(QStringLiteral("plendix-%1.tar").arg(release.version.toString()));
    QSaveFile file(archivePath);
    if (!QDir().mkpath(cache) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        refuse(release, QStringLiteral("the archive cannot be written to %1").arg(cache));
        co_return Outcome::failed;
    }
    const QString staging = stagingFolder();
    QDir(staging).removeRecursively();
    QCoro::Task<bool> unpacking = unpack(archivePath, staging);
    const bool unpacked = co_await std::move(unpacking);
    QFile::remove(archivePath);
    if (!self) {
        co_return Outcome::failed;
    }
    if (!unpacked || !QFileInfo(QDir(staging).filePath(m_setup.programPath)).isExecutable()) {
        QDir(staging).removeRecursively();
        refuse(release, QStringLiteral("the archive does not hold the program %1").arg(m_setup.programPath));
        co_return Outcome::failed;
    }
    m_staged = release.version;
    const QVersionNumber version = release.version;
    const bool postponed = m_guard.shouldPostponeRelaunch([self, version] {
        if (self) {
            self->relaunch(version);
        }
    });
    log(postponed ? QStringLiteral("update %1 ready; the relaunch waits for the call to end").arg(version.toString())
                  : QStringLiteral("update %1 ready; relaunching").arg(version.toString()));
    if (!postponed) {
        relaunch(version);
    }
    co_return Outcome::staged;
}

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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(std::chrono::milliseconds(kLongestDownload).count()));
    const QPointer<QNetworkReply> reply = network->get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLong = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, body, tooLong, largest] {
        body->append(raw->readAll());
        if (body->size() > largest) {
            *tooLong = true;
            raw->abort();
        }
    });
    co_await qCoro(raw).waitForFinished(kLongestDownload);
    if (!reply) {
        co_return QStringLiteral("%1: the download was dropped").arg(url.toDisplayString());
    }
    reply->deleteLater();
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

QCoro::Task<bool> UpdateController::unpack(QString archive, QString folder)
{
    if (!QDir().mkpath(folder)) {
        co_return false;
    }
    QProcess tar;
    tar.setProgram(QStringLiteral("tar"));
    tar.setArguments({QStringLiteral("--extract"), QStringLiteral("--no-same-owner"), QStringLiteral("--file"), archive,
                      QStringLiteral("--directory"), folder});
    tar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const bool started = co_await qCoro(tar).start();
    const bool finished = started && co_await qCoro(tar).waitForFinished(std::chrono::minutes(5));
    co_return finished &&tar.exitStatus() == QProcess::NormalExit &&tar.exitCode() == 0;
}

bool UpdateController::isInstallationWritable() const
{
    const QFileInfo root(m_setup.installRoot);
    return root.isDir() && root.isWritable() && QFileInfo(root.absolutePath()).isWritable();
}

// The staged installation takes the running one's place, which stays beside
// it until the next update, and the new program starts.
void UpdateController::relaunch(QVersionNumber version)
{
    const QString root = QFileInfo(m_setup.installRoot).absoluteFilePath();
    const QString previous = root + QStringLiteral(".previous");
    QDir(previous).removeRecursively();
    if (!QDir().rename(root, previous)) {
        log(QStringLiteral("update %1 not installed: %2 cannot be moved aside").arg(version.toString(), root));
        return;
    }
    if (!QDir().rename(stagingFolder(), root)) {
        QDir().rename(previous, root);
        log(QStringLiteral("update %1 not installed: the staged folder cannot take its place").arg(version.toString()));
        return;
    }
    m_staged.reset();
    log(QStringLiteral("update %1 installed").arg(version.toString()));
    if (m_setup.restart) {
        m_setup.restart(QDir(root).filePath(m_setup.programPath));
    }
}

void UpdateController::refuse(const UpdateRelease &release, const QString &reason) const
{
    log(QStringLiteral("update %1 refused: %2").arg(release.version.toString(), reason));
}
