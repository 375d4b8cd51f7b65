#pragma once

#include "call/CallSession.h"
#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeService.h"
#include "foundation/Localization.h"
#include "platform/devices/ListedDeviceSource.h"
#include "service/AuthSession.h"
#include "service/Keychain.h"
#include "support/LoopbackMediaHub.h"
#include "support/MemorySecretStore.h"
#include "support/TempHome.h"
#include "workspace/PreferencesStore.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// The real parts the settings cards stand on: the fake service on loopback
// with Ann's account, her session, the preference store, and a call engine
// over devices of this process, all in a home folder of the test's own.
class SettingsRig
{
public:
    static inline const QString kPassword = QStringLiteral("correct horse");
    // Longer than any transition of the kit's controls.
    static constexpr std::chrono::milliseconds kTransitionsEnd {400};

    SettingsRig();
    ~SettingsRig();

    // Signs Ann in; her account has no avatar unless the test gave one.
    void signIn();
    // A PNG of the window under the build tree.
    static QString screenPath(const QString &name);

    TempHome home;
    Localization localization {AppLanguage::en};
    FakeService service;
    FakeAuthRoutes auth {service};
    QNetworkAccessManager network;
    QTemporaryDir folder;
    QSettings defaults {folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    Keychain keychain {QStringLiteral("com.plendix.test.settings"), std::nullopt, secrets};
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<PreferencesStore> preferences;
    DeviceSettings deviceSettings {defaults};
    ListedDeviceSource devices;
    DeviceCatalog catalog {devices};
    LoopbackMediaHub hub;
    std::unique_ptr<CallSession> engine;
};
