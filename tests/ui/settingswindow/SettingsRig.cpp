/*
 * Builds and takes down what the settings tests share: a fake service with Ann's account, and a
 * session, preference store and call engine that use it. The service is started before the clients
 * are made, since they take its base URL. Signing in is left to the test, which may change the
 * account first.
 */
#include "ui/settingswindow/SettingsRig.h"

#include "support/Await.h"
#include "support/LoopbackMediaRoom.h"
#include "ui/kit/ViewLocalization.h"

#include <QDir>

SettingsRig::SettingsRig()
{
    ViewLocalization::shared()->follow(&localization);
    EXPECT_TRUE(service.start());
    auth.addAccount({.id = QStringLiteral("u-ann"),
                     .email = QStringLiteral("ann@example.com"),
                     .password = kPassword,
                     .name = QStringLiteral("Ann Lee")});
    session = std::make_unique<AuthSession>(APIClient(service.baseURL(), &network), keychain, defaults);
    preferences
        = std::make_unique<PreferencesStore>(APIClient(service.baseURL(), &network), session->accessTokenProvider());
    engine = std::make_unique<CallSession>(
        WorkspacesAPI(APIClient(service.baseURL(), &network), session->accessTokenProvider()), catalog, &deviceSettings,
        localization, nullptr,
        [this](const MediaRoomOptions &) { return std::make_unique<LoopbackMediaRoom>(&hub, &devices); });
}

SettingsRig::~SettingsRig()
{
    // Pending keychain work has to finish while the members still exist.
    await(keychain.drain());
    // The shared object outlives the rig and must let go of its localization.
    ViewLocalization::shared()->follow(nullptr);
}

void SettingsRig::signIn()
{
    await(session->signIn(QStringLiteral("ann@example.com"), kPassword));
    ASSERT_TRUE(session->isSignedIn());
}

QString SettingsRig::screenPath(const QString &name)
{
    return QStringLiteral(PLENDIX_SCREENS_DIR "/") + name + QStringLiteral(".png");
}
