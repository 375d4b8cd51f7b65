#pragma once

#include "shell/RelaunchGuard.h"
#include "shell/UpdateController.h"

#include <QJsonObject>
#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

// Self-update: runs only when the information list names both an update feed
// and the key that signs its archives; otherwise there is no controller and
// no check ever happens. The relaunch guard exists either way.
class Updater : public QObject
{
    Q_OBJECT

public:
    // The information-list entries of the feed address and its key.
    static inline const QString kFeedKey = QStringLiteral("PLENDIXUpdateFeedURL");
    static inline const QString kPublicKeyKey = QStringLiteral("PLENDIXUpdatePublicKey");

    // Everything but the feed and the key, which the information list gives.
    using Platform = UpdateController::Setup;

    // The compiled-in information list and this installation, remembering
    // offers in defaults.
    explicit Updater(QSettings &defaults);
    Updater(const QJsonObject &infoList, Platform platform, QObject *parent = nullptr);

    // None when updating is not configured.
    UpdateController *controller() const { return m_controller.get(); }
    RelaunchGuard &relaunchGuard() { return m_relaunchGuard; }

    // The installation of the program at programPath: the folder above its
    // own (its "bin"), and a start of the new program once this one is gone.
    static Platform installedPlatform(const QString &programPath);

private:
    RelaunchGuard m_relaunchGuard;
    std::unique_ptr<UpdateController> m_controller;
};
