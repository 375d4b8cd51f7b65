/*
 * Tests the short notices shown over a call: first the functions that choose their sentences, in
 * English, in German and with an empty text table, then the QML capsules that show them. The scene
 * fixture makes the shared view localization follow its own English one, so the capsules' texts
 * can be compared word for word.
 */
#include "ui/callwindow/CallNotices.h"

#include "foundation/Localization.h"
#include "ui/kit/QmlScene.h"
#include "ui/kit/ViewLocalization.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kScenes = QStringLiteral("qrc:/qt/qml");

// A language whose table holds nothing, so every key shows as itself.
struct EmptyTable
{
    // The file is a local, so it is closed and its content written out by the time the constructor
    // returns; a Localization built afterwards finds the finished table.
    EmptyTable()
    {
        QFile table(folder.filePath(QStringLiteral("en.json")));
        table.open(QIODevice::WriteOnly);
        table.write("{}");
    }

    // The folder is deleted along with this object, so the object has to be declared before the
    // Localization that reads from it.
    QTemporaryDir folder;
};

TEST(CallNotices, RecordingNamesWhoStartedItOnlyWhenKnown)
{
    const Localization english(AppLanguage::en);
    EXPECT_EQ(CallNotices::recordingLabel(std::nullopt, english), QStringLiteral("Recording"));
    // An empty name counts as unknown, which avoids a sentence that ends in "started by" and
    // nothing more. A name with markup in it is passed on unchanged.
    EXPECT_EQ(CallNotices::recordingLabel(QString(), english), QStringLiteral("Recording"));
    EXPECT_EQ(CallNotices::recordingLabel(QStringLiteral("Ada <b>"), english),
              QStringLiteral("Recording \u00b7 started by Ada <b>"));

    const EmptyTable empty;
    const Localization bare(AppLanguage::en, empty.folder.path());
    EXPECT_EQ(CallNotices::recordingLabel(QStringLiteral("Ada"), bare), QStringLiteral("room.recording.startedBy"));
}

TEST(CallNotices, ReconnectingSaysWhetherTheClientRejoinsByItself)
{
    const Localization german(AppLanguage::de);
    EXPECT_EQ(CallNotices::reconnectingText(true, german), QStringLiteral("Erneut mit dem Raum verbinden\u2026"));

    const EmptyTable empty;
    const Localization bare(AppLanguage::en, empty.folder.path());
    // With the same empty table the recording label above comes out as a dotted key, whereas these
    // two must still be readable sentences.
    EXPECT_EQ(CallNotices::reconnectingText(true, bare), QStringLiteral("Reconnecting to the room\u2026"));
    EXPECT_EQ(CallNotices::reconnectingText(false, bare), QStringLiteral("Connection lost, reconnecting\u2026"));
}

class NoticesScene : public ::testing::Test
{
protected:
    NoticesScene() { ViewLocalization::shared()->follow(&localization); }
    // The destructor's body runs before the members are destroyed, so the shared object lets go of
    // the localization while it still exists.
    ~NoticesScene() override { ViewLocalization::shared()->follow(nullptr); }

    Localization localization {AppLanguage::en};
};

TEST_F(NoticesScene, CapsulesTakeTheSizeOfTheirContentAndReadAsOneElement)
{
    QmlScene scene(QStringLiteral(R"(
import QtQuick
import Plendix.Kit
import Plendix.CallWindow
Rectangle {
    color: Tokens.bg
    Column {
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        ReconnectingBanner { objectName: "rejoining"; isRejoining: true; anchors.horizontalCenter: parent.horizontalCenter }
        ReconnectingBanner { objectName: "lost"; anchors.horizontalCenter: parent.horizontalCenter }
        RecordingIndicator { objectName: "recording"; startedByName: "Ada Lovelace"; anchors.horizontalCenter: parent.horizontalCenter }
        RecordingIndicator { objectName: "recordingUnnamed"; anchors.horizontalCenter: parent.horizontalCenter }
        DeviceNotice {
            objectName: "device"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "The selected microphone could not be opened, so the call uses the system's default microphone instead."
        }
    }
})"),
                   {720, 260}, {kScenes});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    scene.settle();

    QQuickItem *lost = scene.item(QStringLiteral("lost"));
    EXPECT_EQ(lost->property("text").toString(), QStringLiteral("Connection lost, reconnecting\u2026"));
    EXPECT_EQ(scene.item(QStringLiteral("rejoining"))->property("text").toString(),
              QStringLiteral("Reconnecting to the room\u2026"));
    EXPECT_EQ(scene.item(QStringLiteral("recording"))->property("text").toString(),
              QStringLiteral("Recording \u00b7 started by Ada Lovelace"));
    EXPECT_EQ(scene.item(QStringLiteral("recordingUnnamed"))->property("text").toString(), QStringLiteral("Recording"));

    // Dot, gap and sentence, with 12 at the sides and 6 above and below.
    const QQuickItem *sentence = lost->findChild<QQuickItem *>(QStringLiteral("noticeText"));
    ASSERT_TRUE(sentence);
    // The dot and the gap take 8 each and the two sides 12 each: a sentence 200 wide gives 8 + 8 +
    // 200 + 24 = 240.
    EXPECT_DOUBLE_EQ(lost->width(), 8 + 8 + sentence->implicitWidth() + 24);
    EXPECT_DOUBLE_EQ(lost->height(), std::max(8.0, sentence->implicitHeight()) + 12);
    // The device notice has the dot item too, but keeps it hidden.
    EXPECT_FALSE(
        scene.item(QStringLiteral("device"))->findChild<QQuickItem *>(QStringLiteral("noticeDot"))->isVisible());

    scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/call-notices.png"));
}

} // namespace
