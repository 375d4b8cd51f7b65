#pragma once

#include "shell/UpdateFeed.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class RelaunchGuard;

// Checks the update feed, downloads the newest version above the running
// one into the cache folder and lets nothing touch the archive before its
// size and signature are right. An installation the user can write is
// unpacked into a staging folder beside it and swapped in on relaunch, which
// the relaunch guard holds back while a call runs; any other installation
// only hears that an update exists. Main thread only.
class UpdateController : public QObject
{
    Q_OBJECT

public:
    struct Setup
    {
        QUrl feed;
        // Raw Ed25519 public key.
        QByteArray publicKey;
        QVersionNumber running;
        // The folder the program runs from, replaced whole by an update.
        QString installRoot;
        // The program's path inside the installation.
        QString programPath;
        QString cacheFolder;
        QNetworkAccessManager *network = nullptr;
        // Starts the program at this path and ends this process.
        std::function<void(const QString &program)> restart;
    };

    enum class Outcome { upToDate, staged, offered, failed };

    static constexpr std::chrono::hours kCheckInterval {24};

    UpdateController(Setup setup, RelaunchGuard &guard, QObject *parent = nullptr);

    // Checks at once and then every kCheckInterval.
    void start();
    // The menu's "check now"; does nothing while a check runs.
    Q_INVOKABLE void checkNow();
    QCoro::Task<Outcome> check();
    bool isChecking() const { return m_isChecking; }

    // An update that this installation cannot take by itself: the shell
    // tells the user and opens its page.
    std::function<void(const UpdateRelease &)> onUpdateOffered;

    // The staging folder beside the installation.
    QString stagingFolder() const;

private:
    static QCoro::Task<Outcome> checking(QPointer<UpdateController> self);
    // The body, or the reason there is none. Stops reading past largest.
    static QCoro::Task<std::variant<QByteArray, QString>> fetch(QPointer<QNetworkAccessManager> network, QUrl url,
                                                                qint64 largest);
    static QCoro::Task<bool> unpack(QString archive, QString folder);
    QCoro::Task<Outcome> take(UpdateRelease release);
    bool isInstallationWritable() const;
    void relaunch(QVersionNumber version);
    void refuse(const UpdateRelease &release, const QString &reason) const;

    Setup m_setup;
    RelaunchGuard &m_guard;
    QTimer m_timer;
    bool m_isChecking = false;
    // The version waiting in the staging folder for the relaunch.
    std::optional<QVersionNumber> m_staged;
    std::optional<QVersionNumber> m_offered;
};
