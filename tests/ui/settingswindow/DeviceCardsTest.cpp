/*
 * Checks that the device cards show and change what the call engine and the device settings hold.
 * A picker's choice goes through the model to the engine, which takes the device into use and
 * stores its id in the settings, while the switches change their settings at once; both end up in
 * one JSON record in the defaults. The scene starts without a session, so a test calls load()
 * first and plugIn() when it needs devices.
 */
#include "ui/settingswindow/DeviceCardsModel.h"

#include "support/Await.h"
#include "ui/kit/QmlScene.h"
#include "ui/settingswindow/SettingsRig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// Refers to the statically linked plugin so that the linker keeps it and QML can import its types.
// It stands outside the unnamed namespace because the macro declares symbols that are defined
// globally elsewhere.
Q_IMPORT_QML_PLUGIN(Plendix_CallPlugin)

namespace {

const QString kSystemDefault = QStringLiteral("System default");
// The last field marks the system's default device.
const DeviceOption kBuiltIn {QStringLiteral("mic-1"), QStringLiteral("Built-in Microphone"), true};
// The angle brackets show whether a device name passes through unchanged instead of being treated
// as markup.
const DeviceOption kHeadset {QStringLiteral("mic-2"), QStringLiteral("Headset <Mic>"), false};
const DeviceOption kSpeakers {QStringLiteral("out-1"), QStringLiteral("Speakers"), true};
const DeviceOption kHeadphones {QStringLiteral("out-2"), QStringLiteral("Headphones"), false};
const DeviceOption kCamera {QStringLiteral("cam-1"), QStringLiteral("Desk Camera"), false};

// Expected rows are compared as whole maps, so these two keys must be exactly those the model
// uses.
QVariantMap row(const QVariant &value, const QString &title)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("title"), title}};
}

TEST(DeviceCardsOptions, TheSystemDefaultRowComesFirstAndEveryDeviceFollowsUnderItsOwnName)
{
    // A null from QML arrives as this variant and undefined as an invalid one; both must mean the
    // system default, that is, no id.
    const QVariant none = QVariant::fromValue(nullptr);
    // Devices keep the order they are given in: the headset stays ahead of the built-in microphone
    // although that one is the default. Two devices give three rows, and an empty list still gives
    // one.
    const struct
    {
        QList<DeviceOption> devices;
        QVariantList rows;
    } cases[] = {
        {{}, {row(none, kSystemDefault)}},
        {{kHeadset, kBuiltIn},
         {row(none, kSystemDefault), row(kHeadset.id, kHeadset.name), row(kBuiltIn.id, kBuiltIn.name)}},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(DeviceCardsModel::options(entry.devices, kSystemDefault), entry.rows);
    }
    EXPECT_EQ(DeviceCardsModel::deviceId(none), std::nullopt);
    EXPECT_EQ(DeviceCardsModel::deviceId(QVariant()), std::nullopt);
    EXPECT_EQ(DeviceCardsModel::deviceId(QStringLiteral("mic-2")), QStringLiteral("mic-2"));
}

// The two cards over the real call engine, with devices of this process.
class DeviceCards : public ::testing::Test
{
protected:
    // Not part of the set-up, so that a test can change the stored settings before the engine
    // reaches the cards.
    void load()
    {
        scene.root()->setProperty("session", QVariant::fromValue(rig.engine.get()));
        scene.settle();
    }

    // The catalog picks up changes asynchronously. The cameras are set last, so their arrival is
    // what is waited for.
    void plugIn()
    {
        rig.devices.setAudioInputs({kBuiltIn, kHeadset});
        rig.devices.setAudioOutputs({kSpeakers, kHeadphones});
        rig.devices.setCameras({kCamera});
        ASSERT_TRUE(spinUntil([this] { return rig.catalog.cameras().size() == 1; }));
        scene.settle();
    }

    // The text in the closed field, which can differ from the title of the chosen row.
    QString fieldTitle(const QString &picker) const { return scene.item(picker)->property("selectedTitle").toString(); }
    QVariantList rows(const QString &picker) const { return scene.item(picker)->property("options").toList(); }
    // Syncs first, so the record is the one written out. Without a record the result is an empty
    // object.
    QJsonObject storedRecord()
    {
        rig.defaults.sync();
        return QJsonDocument::fromJson(rig.defaults.value(DeviceSettings::kDefaultsKey).toByteArray()).object();
    }
    DeviceCardsModel &model() const
    {
        return *scene.root()->findChild<DeviceCardsModel *>(QStringLiteral("devicesModel"));
    }
    void shoot(const QString &name)
    {
        // As tall as the host would make it, rather than the window.
        scene.root()->setHeight(scene.root()->implicitHeight());
        scene.settle();
        // Lets the controls' short transitions end, for the picture only.
        spinUntil([] { return false; }, SettingsRig::kTransitionsEnd);
        scene.window().grabWindow().save(SettingsRig::screenPath(name));
    }

    // Must outlive the scene, whose bindings point at this engine, and is therefore declared
    // first.
    SettingsRig rig;
    QmlScene scene {QStringLiteral("import Plendix.SettingsWindow\nDeviceCards { session: null }"),
                    {560, 620},
                    {QStringLiteral("qrc:/qt/qml")}};
};

TEST_F(DeviceCards, WithoutDevicesEveryPickerSaysThereIsNone)
{
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    load();

    const std::pair<QString, QString> pickers[] = {
        {QStringLiteral("microphonePicker"), QStringLiteral("No microphone found")},
        {QStringLiteral("speakerPicker"), QStringLiteral("No speaker found")},
        {QStringLiteral("cameraPicker"), QStringLiteral("No camera found")},
    };
    // The one row left is the system default, yet the field says that no device was found instead
    // of naming that row.
    for (const auto &[picker, title] : pickers) {
        EXPECT_EQ(rows(picker).size(), 1) << picker.toStdString();
        EXPECT_EQ(fieldTitle(picker), title) << picker.toStdString();
    }
    EXPECT_FALSE(scene.item(QStringLiteral("deviceNotice"))->isVisible());
    EXPECT_EQ(scene.item(QStringLiteral("pushToTalkSwitch"))->property("label").toString(),
              QStringLiteral("Hold Super+Shift+Space to talk"));
    shoot(QStringLiteral("devices-none"));
}

TEST_F(DeviceCards, ChoicesReachTheEngineWhichSavesThem)
{
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    load();
    plugIn();
    // The system default row plus two devices makes three.
    EXPECT_EQ(rows(QStringLiteral("microphonePicker")).size(), 3) << "the default device is listed twice";

    model().choose(QStringLiteral("microphone"), kBuiltIn.id);
    // The engine switches microphones asynchronously and the id is stored when that is done, hence
    // the wait.
    ASSERT_TRUE(spinUntil([this] { return rig.deviceSettings.microphoneId() == kBuiltIn.id; }));
    scene.settle();
    EXPECT_EQ(fieldTitle(QStringLiteral("microphonePicker")), kBuiltIn.name);

    // Null goes back to the system default, which is stored as no id.
    model().choose(QStringLiteral("microphone"), QVariant::fromValue(nullptr));
    ASSERT_TRUE(spinUntil([this] { return !rig.deviceSettings.microphoneId(); }));
    scene.settle();
    EXPECT_EQ(fieldTitle(QStringLiteral("microphonePicker")), kSystemDefault);

    // Unlike the microphone and the camera, the speaker is checked without any wait.
    model().choose(QStringLiteral("speaker"), kHeadphones.id);
    EXPECT_EQ(rig.deviceSettings.speakerId(), kHeadphones.id) << "the speaker is chosen within the click";
    EXPECT_EQ(storedRecord().value(QStringLiteral("speakerId")).toString(), kHeadphones.id);

    model().choose(QStringLiteral("camera"), kCamera.id);
    ASSERT_TRUE(spinUntil([this] { return rig.deviceSettings.cameraId() == kCamera.id; }));
    scene.settle();
    EXPECT_EQ(fieldTitle(QStringLiteral("cameraPicker")), kCamera.name);
    // Choosing a camera stores the choice but must not start the camera.
    EXPECT_FALSE(rig.engine->ownMedia()->isCameraEnabled()) << "a camera that is off stays off";
    shoot(QStringLiteral("devices-chosen"));
}

TEST_F(DeviceCards, AnUnpluggedSpeakerShowsAnEmptyFieldUntilTheEngineFallsBack)
{
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    // Set before load(), so the cards open with an id that belongs to no device.
    rig.deviceSettings.setSpeakerId(QStringLiteral("out-gone"));
    load();
    plugIn();
    // No row matches the stored id, and the field stays empty instead of claiming the default.
    EXPECT_EQ(fieldTitle(QStringLiteral("speakerPicker")), QString());

    // Choosing the missing id makes the engine look for the device; it then clears the id and
    // raises the notice.
    model().choose(QStringLiteral("speaker"), QStringLiteral("out-gone"));
    scene.settle();

    EXPECT_EQ(rig.deviceSettings.speakerId(), std::nullopt);
    EXPECT_EQ(fieldTitle(QStringLiteral("speakerPicker")), kSystemDefault);
    QQuickItem *notice = scene.item(QStringLiteral("deviceNotice"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString(),
              QStringLiteral("Chosen speaker not found; using the system default."));
    shoot(QStringLiteral("devices-notice"));
}

TEST_F(DeviceCards, TheSwitchesWriteTheDeviceRecordAtOnce)
{
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    load();
    // The clicks below toggle, so the expected values hold only from this starting state.
    ASSERT_TRUE(rig.deviceSettings.isMirrored());

    scene.click(scene.item(QStringLiteral("mirrorSwitch")));
    scene.click(scene.item(QStringLiteral("pushToTalkSwitch")));
    scene.settle();

    EXPECT_FALSE(rig.deviceSettings.isMirrored());
    EXPECT_TRUE(rig.deviceSettings.isPushToTalkEnabled());
    // Compared as a JSON value because toBool() would also give false for a missing key.
    EXPECT_EQ(storedRecord().value(QStringLiteral("mirror")), QJsonValue(false));
    EXPECT_EQ(storedRecord().value(QStringLiteral("pushToTalk")), QJsonValue(true));

    // Changed from outside after a click: a switch that assigned its own state when clicked would
    // have lost its binding and would stay off.
    rig.deviceSettings.setMirrored(true);
    scene.settle();
    EXPECT_TRUE(scene.item(QStringLiteral("mirrorSwitch"))->property("isOn").toBool())
        << "the switch follows the settings after a click";
}

} // namespace
