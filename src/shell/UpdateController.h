#pragma once

#include "shell/UpdateArchive.h"
#include "shell/UpdateFeed.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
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

// An update this installation cannot take by itself, remembered until the
// running version reaches it.
struct UpdateOffer
{
    QVersionNumber version;
    // Where people read about it and fetch it by hand.
    QUrl page;

    bool operator==(const UpdateOffer &) const = default;
};

// Checks the update feed and takes only releases whose signed manifest
// (version, size, digest) is right, then downloads the newest above the
// running version and lets nothing touch the archive before it matches the
// manifest. An installation of Plendix's own (its folder holds the marker
// file and nothing but the program) has the build unpacked into a staging
// folder beside it, swapped in when the program ends; the user is offered a
// restart meanwhile. Any other installation only remembers that an update
// exists. Main thread only.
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
        // The folder the program runs from, replaced whole by an update when
        // it holds the marker.
        QString installRoot;
        // The program's path inside the installation.
        QString programPath;
        QNetworkAccessManager *network = nullptr;
        // Where an offered update is remembered from one run to the next.
        QSettings *defaults = nullptr;
        // Starts the program at this path once this process has ended.
        std::function<void(const QString &program)> startAfterExit;
        UpdateArchive::Limits unpackLimits {};
    };

    enum class Outcome { upToDate, staged, offered, failed };

    static constexpr std::chrono::hours kCheckInterval {24};
    // The file that makes a folder an installation an update may replace.
    static inline const QString kMarkerName = QStringLiteral(".plendix-installation");
    static inline const QString kOfferKey = QStringLiteral("updateOffered");

    explicit UpdateController(Setup setup, QObject *parent = nullptr);

    // Checks at once and then every kCheckInterval.
    void start();
    // The menu's "check now"; does nothing while a check runs.
    Q_INVOKABLE void checkNow();
    QCoro::Task<Outcome> check();
    bool isChecking() const { return m_isChecking; }

    // A build waits in the staging folder for the program to end.
    std::function<void(const QVersionNumber &)> onUpdateReady;

    // The version staged, while it waits.
    const std::optional<QVersionNumber> &readyVersion() const { return m_staged; }
    // The remembered offer, while it is newer than the running version.
    std::optional<UpdateOffer> offer() const;
    // Swaps the staged build in; with relaunch its program starts once this
    // process has ended. False when nothing was staged or the swap failed.
    bool installStaged(bool relaunch);

    // The staging folder beside the installation.
    QString stagingFolder() const;
    // Whether the installation is Plendix's own: only then is it replaced.
    bool isInstallationOurOwn() const;

private:
    static QCoro::Task<Outcome> checking(QPointer<UpdateController> self);
    // The body, or the reason there is none. Stops reading past largest.
    static QCoro::Task<std::variant<QByteArray, QString>> fetch(QPointer<QNetworkAccessManager> network, QUrl url,
                                                                qint64 largest);
    QList<UpdateRelease> authentic(const QList<UpdateRelease> &releases) const;
    QCoro::Task<Outcome> take(UpdateRelease release);
    Outcome remember(const UpdateRelease &release);
    void refuse(const UpdateRelease &release, const QString &reason) const;

    Setup m_setup;
    QTimer m_timer;
    bool m_isChecking = false;
    // The version waiting in the staging folder for the program to end.
    std::optional<QVersionNumber> m_staged;
};
