/*
 * Decides whether this installation updates itself and, if so, builds and starts the update
 * controller. The public constructor for the running program gathers the platform and hands it to
 * the second one, which adds the feed and the key. When either is empty or unreadable the
 * constructor returns early and controller() stays null, so callers must check it.
 */
#include "shell/Updater.h"

#include "foundation/BuildConfig.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>

Updater::Updater(QSettings &defaults)
    : Updater(BuildConfig::infoList(), [&defaults] {
        Platform platform = installedPlatform(QCoreApplication::applicationFilePath());
        platform.defaults = &defaults;
        return platform;
    }())
{
}

Updater::Updater(const QJsonObject &infoList, Platform platform, QObject *parent)
    : QObject(parent)
{
    const QString feed = BuildConfig::string(infoList, kFeedKey);
    const QString key = BuildConfig::string(infoList, kPublicKeyKey);
    if (feed.isEmpty() || key.isEmpty()) {
        return;
    }
    const QUrl feedURL(feed, QUrl::StrictMode);
    const std::optional<QByteArray> publicKey = UpdateFeed::publicKey(key);
    if (!UpdateFeed::isFetchable(feedURL) || !publicKey) {
        Log::write(Log::Category::app,
                   QStringLiteral("updates off: the feed must be https and the key a base64 Ed25519 public key"));
        return;
    }
    platform.feed = feedURL;
    platform.publicKey = *publicKey;
    // A network manager supplied by the caller is kept. One made here is a child of this object,
    // and children are deleted after the members, so it outlives the controller that uses it.
    if (!platform.network) {
        platform.network = new QNetworkAccessManager(this);
    }
    m_controller = std::make_unique<UpdateController>(std::move(platform));
    m_controller->start();
}

Updater::Platform Updater::installedPlatform(const QString &programPath)
{
    Platform platform;
    const QFileInfo program(programPath);
    // For /opt/app/bin/program the root is /opt/app and programPath becomes bin/program.
    const QDir root = QFileInfo(program.absolutePath()).dir();
    platform.installRoot = root.absolutePath();
    platform.programPath = root.relativeFilePath(program.absoluteFilePath());
    platform.running = QVersionNumber::fromString(BuildConfig::current().marketingVersion);
    // The new program starts once this one is gone, so that it does not
    // find this one still answering as the running instance.
    platform.startAfterExit = [](const QString &newProgram) {
        // qAddPostRoutine takes a plain function pointer, so the lambda can capture nothing and
        // the path has to live in a static.
        static QString program;
        program = newProgram;
        qAddPostRoutine([] { QProcess::startDetached(program, {}); });
    };
    return platform;
}
