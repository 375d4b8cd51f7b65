// One computer of the room audio test: the call engine with the real
// listener, devices and LiveKit room of the application, on whatever sound
// server its environment names. It joins one call as the user of the access
// token, stays for the given seconds and writes down, one line at a time,
// every change of what smart room audio decided:
//
//   <milliseconds since the epoch> <state> mic=<on|off> render=<on|off>
//       mode=<mode> carrier=<identity|us> heard=<identities> coLocated=<identities>
//       hearing=<identities whose audio this computer receives>
//
// The lines of two computers on one machine share one clock, so a test can
// lay them side by side.
#include "call/CallSession.h"
#include "call/DeviceCatalog.h"
#include "foundation/Localization.h"
#include "platform/devices/SystemDeviceSource.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/localmedia/LocalMedia.h"
#include "roomaudio/IdentityOrder.h"
#include "roomaudio/RoomAudioListener.h"
#include "roomaudio/RoomAudioPolicy.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "service/APIClient.h"
#include "service/WorkspacesAPI.h"

#include <QCoroTask>
#include <QDateTime>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(50);

QString listed(const QSet<QString> &identities)
{
    return sortedByCodePoint(identities).join(u',');
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString describe(const CallSession &call, const SmartRoomAudioCoordinator &roomAudio)
{
    QSet<QString> hearing;
    for (const MediaParticipant &participant : call.mediaRoom()->remoteParticipants()) {
        for (const MediaTrackPublication &track : participant.tracks) {
            if (track.isAudio() && track.isSubscribed) {
                hearing.insert(participant.identity);
            }
        }
    }
    const std::optional<RoomAudioAction> &action = roomAudio.lastAction();
    return QStringLiteral("%1 mic=%2 render=%3 mode=%4 carrier=%5 heard=%6 coLocated=%7 hearing=%8")
        .arg(call.state().description(), onOff(call.ownMedia()->isMicrophoneEnabled()),
             onOff(!action || action->renderRemoteAudio), RoomAudioPolicy::name(roomAudio.mode()),
             roomAudio.roomAudioDevice().value_or(QStringLiteral("us")), listed(roomAudio.heard()),
             listed(roomAudio.coLocated()), listed(hearing));
}

QCoro::Task<> joinAndStay(CallSession &call, QString roomId, std::chrono::seconds stay)
{
    const bool joined = co_await call.join(roomId);
    if (!joined) {
        std::fprintf(stdout, "%lld could not join\n", QDateTime::currentMSecsSinceEpoch());
        std::fflush(stdout);
        QCoreApplication::exit(1);
        co_return;
    }
    QTimer::singleShot(stay, &call, [&call] {
        [](CallSession &leaving) -> QCoro::Task<> {
            co_await leaving.leave();
            QCoreApplication::quit();
        }(call);
    });
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: %s API-URL ACCESS-TOKEN ROOM-ID SECONDS\n", argv[0]);
        return 2;
    }
    const QUrl apiURL(arguments.at(1));
    const QString accessToken = arguments.at(2);

    QNetworkAccessManager network;
    WorkspacesAPI api(APIClient(apiURL, &network),
                      [accessToken]() -> QCoro::Task<QString> { co_return QString(accessToken); });
    SystemDeviceSource devices;
    DeviceCatalog catalog(devices);
    catalog.rescan();
    QSettings defaults;
    DeviceSettings settings(defaults);
    LocalMedia media(devices);
    Localization localization;
    RoomAudioListener ears;
    SmartRoomAudioCoordinator roomAudio(ears);
    CallSession call(
        std::move(api), catalog, &settings, localization, &roomAudio,
        [&media](const MediaRoomOptions &options) { return std::make_unique<LiveKitMediaRoom>(&media, options); });

    QString said;
    QTimer looking;
    QObject::connect(&looking, &QTimer::timeout, [&] {
        const QString now = describe(call, roomAudio);
        if (now != said) {
            said = now;
            std::fprintf(stdout, "%lld %s\n", QDateTime::currentMSecsSinceEpoch(), qPrintable(now));
            std::fflush(stdout);
        }
    });
    looking.start(kLookInterval);
    joinAndStay(call, arguments.at(3), std::chrono::seconds(arguments.at(4).toInt()));
    return app.exec();
}
