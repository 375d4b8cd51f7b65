/*
 * Checks the notice shown to people who share a room with another participant of the call: its
 * texts as plain values, then its QML view on a real CallSession. The view test feeds the
 * coordinator by hand with a peer in the same room. The notice, bound to the engine that holds
 * this coordinator, appears, drops its message in the compact form and goes away once its button
 * opts out.
 */
#include "ui/callwindow/SameRoomNoticeModel.h"

#include "call/CallSession.h"
#include "foundation/Localization.h"
#include "platform/devices/ListedDeviceSource.h"
#include "roomaudio/FakeEars.h"
#include "support/LoopbackMediaHub.h"
#include "support/LoopbackMediaRoom.h"
#include "support/ManualClock.h"
#include "ui/kit/QmlScene.h"
#include "ui/kit/ViewLocalization.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// These register the statically linked QML modules; without them the Plendix imports in the scene
// would not resolve. They stand outside the unnamed namespace because they refer to symbols
// defined in the plugins.
Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallWindowPlugin)

void PrintTo(const SameRoomNoticeModel::Texts &texts, std::ostream *out)
{
    *out << "{" << texts.title.toStdString() << " | " << texts.message.toStdString() << " | "
         << texts.buttonTitle.toStdString() << "}";
}

namespace {

const QString kNotMyRoom = QStringLiteral("Not my room");
const QString kHeadphonesTitle = QStringLiteral("Your computer plays the call for the room");

TEST(SameRoomNotice, EachWarningHasItsTextsAndOnlyTheRoomWarningsNameThePeer)
{
    const Localization english(AppLanguage::en);
    // The markup in the name has to come through unchanged in the title and the message.
    const std::optional<QString> bo = QStringLiteral("Bo <b>");
    using Texts = SameRoomNoticeModel::Texts;

    EXPECT_EQ(SameRoomNoticeModel::texts(SameRoomWarning::audioElsewhere, bo, false, english),
              (Texts {QStringLiteral("In the same room as Bo <b>"),
                      QStringLiteral("Bo <b>'s computer plays the call for your room, so your microphone and speaker "
                                     "stay off to keep the room free of echo."),
                      kNotMyRoom}));
    // Without a name the texts say "Someone", in the title and the message alike.
    EXPECT_EQ(SameRoomNoticeModel::texts(SameRoomWarning::assumedRoom, std::nullopt, false, english),
              (Texts {QStringLiteral("Probably in the same room as Someone"),
                      QStringLiteral("You and Someone are on the same network, so only one of your microphones "
                                     "speaks at a time."),
                      kNotMyRoom}));
    EXPECT_EQ(SameRoomNoticeModel::texts(SameRoomWarning::headphones, bo, false, english).title, kHeadphonesTitle);
    EXPECT_FALSE(SameRoomNoticeModel::texts(SameRoomWarning::headphones, bo, false, english).message.contains(*bo));
    EXPECT_TRUE(SameRoomNoticeModel::texts(SameRoomWarning::speakers, bo, false, english)
                    .message.startsWith(QStringLiteral("You are wearing a headset")));
    // The compact form drops the message for each of the four warnings but keeps a title and the
    // button, so the warning can still be answered.
    for (const SameRoomWarning warning : {SameRoomWarning::audioElsewhere, SameRoomWarning::headphones,
                                          SameRoomWarning::speakers, SameRoomWarning::assumedRoom}) {
        const Texts compact = SameRoomNoticeModel::texts(warning, bo, true, english);
        EXPECT_TRUE(compact.message.isEmpty());
        EXPECT_FALSE(compact.title.isEmpty());
        EXPECT_EQ(compact.buttonTitle, kNotMyRoom);
    }
}

// A call engine that never joins, with smart room audio on a listener
// double: enough for the notice to follow the coordinator.
class SameRoomNoticeScene : public ::testing::Test
{
protected:
    // The shared object outlives the fixture and follows one of its members. The destructor makes
    // it let go before the members are destroyed, or it would be left with a dead Localization.
    SameRoomNoticeScene() { ViewLocalization::shared()->follow(&localization); }
    ~SameRoomNoticeScene() override { ViewLocalization::shared()->follow(nullptr); }

    // Another device of the office carries the room's audio.
    void shareTheOfficeWithALoudspeaker()
    {
        // This device is z9 and wears a headset; b2 is listed for the same office and then reports
        // speakers. That combination raises the warning.
        coordinator.start(QStringLiteral("z9"), QStringLiteral("office"), {});
        coordinator.updateLocalOutput(OutputDeviceKind::headset);
        coordinator.update({{QStringLiteral("b2"), QStringLiteral("office")}});
        coordinator.receive({SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}}, QStringLiteral("b2"));
    }

    Localization localization {AppLanguage::en};
    // The order of the members matters from here on: they are built from top to bottom and
    // destroyed in reverse. defaults needs the path of folder, catalog is built on devices,
    // coordinator on ears and time, and engine on most of them.
    QTemporaryDir folder;
    QSettings defaults {folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    DeviceSettings settings {defaults};
    ListedDeviceSource devices;
    DeviceCatalog catalog {devices};
    QNetworkAccessManager network;
    LoopbackMediaHub hub;
    FakeEars ears;
    ManualClock time;
    SmartRoomAudioCoordinator coordinator {ears, time.clock()};
    // The room factory captures this and uses hub and devices, so the engine comes last and is
    // destroyed before them.
    CallSession engine {
        WorkspacesAPI(APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")), &network),
                      []() -> QCoro::Task<QString> { co_return QString(); }),
        catalog,
        &settings,
        localization,
        &coordinator,
        [this](const MediaRoomOptions &) { return std::make_unique<LoopbackMediaRoom>(&hub, &devices); }};
};

TEST_F(SameRoomNoticeScene, ShowsWhileThereIsAWarningAndNotMyRoomAnswersIt)
{
    QmlScene scene(QStringLiteral("import Plendix.CallWindow\nSameRoomNotice {}"), {480, 200},
                   {QStringLiteral("qrc:/qt/qml")});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    scene.root()->setProperty("session", QVariant::fromValue(&engine));
    scene.settle();
    EXPECT_FALSE(scene.root()->isVisible()) << "no warning, nothing drawn";

    shareTheOfficeWithALoudspeaker();
    scene.settle();

    ASSERT_TRUE(scene.root()->isVisible());
    // No name is known for b2, as no call was joined, so the notice falls back to "Someone".
    EXPECT_EQ(scene.item(QStringLiteral("noticeTitle"))->property("text").toString(),
              QStringLiteral("In the same room as Someone"));
    EXPECT_TRUE(scene.item(QStringLiteral("noticeMessage"))->isVisible());
    scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/same-room-notice.png"));

    scene.root()->setProperty("isCompact", true);
    scene.settle();
    EXPECT_FALSE(scene.item(QStringLiteral("noticeMessage"))->isVisible());
    scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/same-room-notice-compact.png"));

    // Pressed while compact: the short form must answer the warning too.
    scene.click(scene.item(QStringLiteral("noticeAction")));
    scene.settle();

    EXPECT_TRUE(coordinator.isOptedOut());
    // After the opt-out the microphone is no longer held muted, although b2 still reports
    // speakers.
    EXPECT_FALSE(engine.roomAudio().hasMutedMicrophone());
    EXPECT_FALSE(scene.root()->isVisible());
    coordinator.stop();
}

} // namespace
