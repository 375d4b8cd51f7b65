/*
 * Checks how a participant's bubble is painted and how it answers input. The gradient test paints
 * its ring straight into an image, with no scene. The others wrap BubbleView snippets in a grid
 * with bubbleScene(), load that in a QmlScene of their own, and use under() to find a layer inside
 * one bubble, since several bubbles in a scene have layers of the same name. Properties are then
 * changed from C++ and the scene settled before visibility, pixels or signal counts are read.
 * Screenshots are saved along the way, but no test compares them.
 */
#include "foundation/OKLCH.h"
#include "ui/bubbles/BubbleGradient.h"
#include "ui/kit/DrawingColor.h"
#include "ui/kit/QmlScene.h"
#include "ui/kit/ViewLocalization.h"

#include "foundation/Localization.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QStringList kImportPaths {QStringLiteral("qrc:/qt/qml")};

// The first item of that name in the visual tree under an item.
QQuickItem *under(QQuickItem *item, const QString &objectName)
{
    // The search goes depth first: a child's whole subtree is searched before its next sibling,
    // and the starting item itself is never a match. It follows childItems(), the visual tree, so
    // objects that are not items are not found. Null means no match.
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == objectName) {
            return child;
        }
        if (QQuickItem *found = under(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

// A picture that cannot be mistaken for the monogram: stripes.
QString stripedPicture()
{
    QImage picture(64, 64, QImage::Format_RGB32);
    QPainter painter(&picture);
    for (int row = 0; row < 8; ++row) {
        painter.fillRect(0, row * 8, 64, 8, row % 2 ? QColor(240, 200, 40) : QColor(30, 90, 200));
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QString bubbleScene(const QString &bubbles)
{
    // The text is filled in by a single arg() call, so snippets must have their own placeholders
    // replaced before they come in; a %1 left inside one would reach QML as it is. With bubbles of
    // 120 the fifth starts the second row, at x 40 and y 40 + 120 + 56 = 216.
    return QStringLiteral(R"(
import QtQuick
import Plendix.Bubbles

Rectangle {
    color: "#0F1115"
    Grid {
        x: 40; y: 40
        columns: 4
        spacing: 56
        %1
    }
}
)")
        .arg(bubbles);
}

bool isNear(const QColor &actual, const QColor &expected)
{
    // A difference of up to 6 per channel passes, so 70 matches 76 but not 77. Alpha is not
    // compared.
    return std::abs(actual.red() - expected.red()) <= 6 && std::abs(actual.green() - expected.green()) <= 6
        && std::abs(actual.blue() - expected.blue()) <= 6;
}

TEST(BubbleGradient, TheRingStartsOppositeItsHueAndSweepsClockwise)
{
    // The item is painted by hand, so its size must be set here; no scene lays it out.
    BubbleGradient ring;
    ring.setKindName(QStringLiteral("ring"));
    ring.setDiameter(200);
    ring.setHue(0);
    ring.setSize({200, 200});
    QImage picture(200, 200, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    ring.paint(&painter);
    painter.end();

    // Starting on the left (hue + 180 degrees from the right, clockwise),
    // a quarter turn clockwise is the top.
    const auto stop = [](double hue, double lightness, double chroma) {
        return drawingColor(OKLCH::color(lightness, chroma, hue));
    };
    // The samples go clockwise: left, top, right, bottom. The expected hue grows by 80 with each
    // quarter turn, 0, 80, 160, 240, and the right and bottom samples are a little darker and less
    // colourful. Each point lies three pixels in from the edge, where the ring is.
    EXPECT_PRED2(isNear, picture.pixelColor(3, 100), stop(0, 0.75, 0.18));
    EXPECT_PRED2(isNear, picture.pixelColor(100, 3), stop(80, 0.75, 0.18));
    EXPECT_PRED2(isNear, picture.pixelColor(196, 100), stop(160, 0.7, 0.16));
    EXPECT_PRED2(isNear, picture.pixelColor(100, 196), stop(240, 0.7, 0.16));
    EXPECT_EQ(picture.pixelColor(1, 1).alpha(), 0) << "outside the circle";
}

class BubbleViewScene : public ::testing::Test
{
protected:
    // The language is set before a test builds its scene. The scenes are locals of the test
    // bodies, so they are gone before the destructor detaches localization.
    BubbleViewScene() { ViewLocalization::shared()->follow(&localization); }
    ~BubbleViewScene() override { ViewLocalization::shared()->follow(nullptr); }

    static void save(QmlScene &scene, const QString &name)
    {
        scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    // A missing bubble or layer is recorded as a failure and not just returned as false; otherwise
    // a misspelt name would pass wherever a layer is expected to be hidden.
    static bool isShown(QmlScene &scene, const QString &bubble, const QString &layer)
    {
        QQuickItem *view = scene.item(bubble);
        if (!view) {
            ADD_FAILURE() << "no bubble " << bubble.toStdString();
            return false;
        }
        QQuickItem *item = under(view, layer);
        if (!item) {
            ADD_FAILURE() << "no layer " << layer.toStdString();
            return false;
        }
        return item->isVisible();
    }

    Localization localization {AppLanguage::en};
};

TEST_F(BubbleViewScene, EveryStateDrawsItsChipsAndNoOthers)
{
    const QString bubbles = QStringLiteral(R"(
        BubbleView { objectName: "monogram"; size: 120; hue: 200; displayName: "ana lima"
            BubbleFallback { anchors.fill: parent; displayName: "ana lima"; hue: 200; size: 120 } }
        BubbleView { objectName: "avatar"; size: 120; hue: 290; displayName: "Bo"
            BubbleFallback { anchors.fill: parent; displayName: "Bo"; hue: 290; size: 120; avatarURL: "%1" } }
        BubbleView { objectName: "speaking"; size: 120; hue: 340; displayName: "Me"; isSpeaking: true
            isHighlighted: true; transientLabel: "Warm"
            BubbleFallback { anchors.fill: parent; displayName: "Me"; hue: 340; size: 120 } }
        BubbleView { objectName: "muted"; size: 120; hue: 70; displayName: "Cy"; isMuted: true
            isLocallyMuted: true; isHandRaised: true; connectionQuality: 3
            BubbleFallback { anchors.fill: parent; displayName: "Cy"; hue: 70; size: 120 } }
        BubbleView { objectName: "screenTile"; size: 120; hue: 130; displayName: "Slides"; isScreenTile: true
            isMuted: true; isHandRaised: true; reaction: "🎉"
            BubbleFallback { anchors.fill: parent; displayName: "Slides"; hue: 130; size: 120 } }
        BubbleView { objectName: "sharing"; size: 120; hue: 20; displayName: "Dee"; isScreenSharing: true
            connectionQuality: 4; reaction: "🎉"
            BubbleFallback { anchors.fill: parent; displayName: "Dee"; hue: 20; size: 120 } }
        BubbleView { objectName: "small"; size: 56; hue: 200; displayName: "Eve"; isMuted: true
            BubbleFallback { anchors.fill: parent; displayName: "Eve"; hue: 200; size: 56 } }
    )")
                                .arg(stripedPicture());
    QmlScene scene(bubbleScene(bubbles), {800, 560}, kImportPaths);
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    const auto layerOf = [&](const char *bubble, const char *layer) {
        return under(scene.item(QLatin1String(bubble)), QLatin1String(layer));
    };
    // The avatar decodes away from the main thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return layerOf("avatar", "avatarPhoto")->property("loaded").toBool(); }, 5000));
    QTest::qWait(300); // the label fades in
    scene.settle();
    save(scene, QStringLiteral("bubbles"));

    EXPECT_TRUE(layerOf("avatar", "avatarPhoto")->property("loaded").toBool());
    EXPECT_FALSE(layerOf("avatar", "monogram")->isVisible());
    EXPECT_EQ(layerOf("monogram", "monogram")->property("text").toString(), QStringLiteral("A"));

    struct Expectation
    {
        const char *bubble;
        QStringList active;
    };
    const QStringList layers {QStringLiteral("screenTileChip"),  QStringLiteral("microphoneChip"),
                              QStringLiteral("mutedForYouChip"), QStringLiteral("sharingChip"),
                              QStringLiteral("connectionChip"),  QStringLiteral("handChip")};
    // Each bubble lists the chips that may show, and the loop checks the other layers as hidden: 5
    // bubbles times 6 layers. The screen tile sets isMuted and isHandRaised yet shows only its own
    // chip, and connection qualities 3 and 4 both raise the connection chip.
    const Expectation expectations[] = {
        {"monogram", {}},
        {"speaking", {}},
        {"muted", {"microphoneChip", "mutedForYouChip", "connectionChip", "handChip"}},
        {"screenTile", {"screenTileChip"}},
        {"sharing", {"sharingChip", "connectionChip"}},
    };
    for (const Expectation &expectation : expectations) {
        for (const QString &layer : layers) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(expectation.bubble), layer).toStdString());
            EXPECT_EQ(isShown(scene, QLatin1String(expectation.bubble), layer), expectation.active.contains(layer));
        }
    }
    // Both bubbles carry the same reaction; a screen tile suppresses it, while the bubble of a
    // person who shares shows it.
    EXPECT_FALSE(layerOf("screenTile", "reaction")->isVisible());
    EXPECT_TRUE(layerOf("sharing", "reaction")->isVisible());

    // Only while speaking does the glow pulse past its resting size.
    QQuickItem *speaking = scene.item(QStringLiteral("speaking"));
    // The glow adds a fraction of the size on both sides. At rest that makes 120 + 2 * 4.32 =
    // 128.64; while speaking it must be at least 120 + 2 * 17.04 = 154.08. The speaking check is a
    // lower bound because the width moves with the pulse, and 1e-6 allows for rounding.
    EXPECT_GE(layerOf("speaking", "aura")->width(), 120 + 2 * 120 * 0.142 - 1e-6);
    EXPECT_NEAR(layerOf("monogram", "aura")->width(), 120 + 2 * 120 * 0.036, 1e-6);
    EXPECT_EQ(speaking->property("accessibilityDescription").toString(), QStringLiteral("Me, speaking"));
    EXPECT_EQ(scene.item(QStringLiteral("muted"))->property("accessibilityDescription").toString(),
              QStringLiteral("Cy, microphone off, muted for you, hand raised, Cy has a poor connection"));

    // The face sits inside the ring, the ring inside the bubble's square.
    EXPECT_NEAR(layerOf("speaking", "faceArea")->width(), 120 - 2 * 2.16, 1e-6);
    EXPECT_EQ(scene.item(QStringLiteral("small"))->width(), 56);
}

TEST_F(BubbleViewScene, HoverShowsTheNameOverTheFace)
{
    QmlScene scene(bubbleScene(QStringLiteral(R"(
        BubbleView { objectName: "bubble"; size: 140; hue: 290; displayName: "Alexandra Konstantinopoulou"
            BubbleFallback { anchors.fill: parent; displayName: "Alexandra Konstantinopoulou"; hue: 290; size: 140 } }
    )")),
                   {260, 260}, kImportPaths);
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    QQuickItem *hoverName = scene.item(QStringLiteral("hoverName"));
    EXPECT_FALSE(hoverName->isVisible());
    QTest::mouseMove(&scene.window(), scene.centreOf(scene.item(QStringLiteral("bubble"))));
    QTest::qWait(250);
    scene.settle();
    EXPECT_TRUE(hoverName->isVisible());
    save(scene, QStringLiteral("bubble-hover"));
}

TEST_F(BubbleViewScene, ClicksKeysAndDragsReachWhoeverWearsTheBubble)
{
    QmlScene scene(bubbleScene(QStringLiteral(R"(
        BubbleView { objectName: "bubble"; size: 100; hue: 200; displayName: "Ana"; actionLabel: "Mute for me"
            BubbleFallback { anchors.fill: parent; displayName: "Ana"; hue: 200; size: 100 } }
    )")),
                   {200, 200}, kImportPaths);
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    QQuickItem *bubble = scene.item(QStringLiteral("bubble"));
    QSignalSpy clicks(bubble, SIGNAL(clicked()));
    QSignalSpy menus(bubble, SIGNAL(menuRequested()));
    QSignalSpy drags(bubble, SIGNAL(windowDragRequested()));
    const QPoint centre = scene.centreOf(bubble);
    // This point is inside the 100 by 100 square but 46 away from the centre on both axes, about
    // 65 in a straight line, which is beyond the radius of 50.
    const QPoint corner = bubble->mapToScene(QPointF(4, 4)).toPoint();

    scene.clickAt(centre);
    EXPECT_EQ(clicks.count(), 1);
    scene.clickAt(corner);
    EXPECT_EQ(clicks.count(), 1) << "the square's corner lies outside the circle";

    // Right click and Control click are the two mouse gestures for the menu. Without hasMenu they
    // must do nothing at all, not fall back to a plain click.
    QTest::mouseClick(&scene.window(), Qt::RightButton, Qt::NoModifier, centre);
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::ControlModifier, centre);
    EXPECT_EQ(menus.count(), 0) << "no menu, so nothing asks for one";
    EXPECT_EQ(clicks.count(), 1);
    bubble->setProperty("hasMenu", true);
    QTest::mouseClick(&scene.window(), Qt::RightButton, Qt::NoModifier, centre);
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::ControlModifier, centre);
    EXPECT_EQ(menus.count(), 2);
    EXPECT_EQ(clicks.count(), 1) << "a Control click opens the menu instead";

    bubble->forceActiveFocus();
    // Return and Control with Space both click, which takes the count from 1 to 3. Control with
    // Return is the keyboard's way to the menu and takes that count from 2 to 3.
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    QTest::keyClick(&scene.window(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(clicks.count(), 3);
    QTest::keyClick(&scene.window(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(menus.count(), 3);

    // In a window moved by its content a press that moves up to 3 points is
    // a click, released; one that moves further moves the window.
    bubble->setProperty("yieldsDragToWindow", true);
    // Three to the side is a distance of 3, still a click. The second try ends at (3, 1), about
    // 3.16 away, so it becomes a drag, and its release must not count as a click too.
    QTest::mousePress(&scene.window(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseMove(&scene.window(), centre + QPoint(3, 0));
    EXPECT_EQ(clicks.count(), 3) << "not before the release";
    QTest::mouseRelease(&scene.window(), Qt::LeftButton, Qt::NoModifier, centre + QPoint(3, 0));
    EXPECT_EQ(clicks.count(), 4);
    EXPECT_EQ(drags.count(), 0);
    QTest::mousePress(&scene.window(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseMove(&scene.window(), centre + QPoint(3, 1));
    QTest::mouseRelease(&scene.window(), Qt::LeftButton, Qt::NoModifier, centre + QPoint(3, 1));
    EXPECT_EQ(drags.count(), 1);
    EXPECT_EQ(clicks.count(), 4);
}

TEST_F(BubbleViewScene, TheFaceShowsTheCameraWhileItIsSentAndShownElseTheFallback)
{
    QmlScene scene(bubbleScene(QStringLiteral(R"(
        BubbleView { objectName: "bubble"; size: 140; hue: 130; displayName: "Ana"
            ParticipantFace { objectName: "face"; anchors.fill: parent; displayName: "Ana"; hue: 130; size: 140
                isCameraEnabled: true } }
    )")),
                   {260, 260}, kImportPaths);
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    QQuickItem *face = scene.item(QStringLiteral("face"));
    QQuickItem *fallback = under(face, QStringLiteral("faceFallback"));
    QQuickItem *video = under(face, QStringLiteral("faceVideo"));
    // Both points are at about half the height, 30 in from the left and right edge, so they fall
    // into different halves of the two-coloured frame.
    const QPoint left = face->mapToScene(QPointF(30, 70)).toPoint();
    const QPoint right = face->mapToScene(QPointF(face->width() - 30, 70)).toPoint();

    MediaVideoTrack camera(QStringLiteral("camera"), MediaTrackSource::camera);
    // The cast decides the type stored in the variant: a QObject pointer and not a MediaVideoTrack
    // pointer.
    face->setProperty("videoTrack", QVariant::fromValue(static_cast<QObject *>(&camera)));
    scene.settle();
    EXPECT_TRUE(fallback->isVisible()) << "until the first frame";

    QImage frame(160, 90, QImage::Format_RGB32);
    frame.fill(Qt::red);
    // The right half, x from 80 to 159, is repainted blue, so a single pixel is enough to tell a
    // mirrored picture from a plain one.
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = frame.width() / 2; x < frame.width(); ++x) {
            frame.setPixelColor(x, y, Qt::blue);
        }
    }
    camera.pushFrame(frame);
    scene.settle();
    EXPECT_FALSE(fallback->isVisible());
    EXPECT_TRUE(video->isVisible());
    EXPECT_EQ(scene.pixel(left), QColor(Qt::red));
    EXPECT_EQ(scene.pixel(right), QColor(Qt::blue));
    save(scene, QStringLiteral("bubble-video"));

    // Only the local picture mirrors, and only when the user asked for it.
    face->setProperty("isMirrored", true);
    scene.settle();
    EXPECT_EQ(scene.pixel(left), QColor(Qt::red));
    // Mirroring stays on from here to the end. That is why the corner check below compares with
    // blue, the colour the top left would have if the picture were not cut.
    face->setProperty("isLocal", true);
    scene.settle();
    EXPECT_EQ(scene.pixel(left), QColor(Qt::blue));

    // The corner of the face's square lies outside the circle: the picture
    // is cut to it.
    EXPECT_NE(scene.pixel(face->mapToScene(QPointF(2, 2)).toPoint()), QColor(Qt::blue));

    const std::pair<const char *, bool> hidings[] = {{"isVideoLocallyHidden", true}, {"isCameraEnabled", false}};
    // Each property is put back after its check, so the next one is tested alone. The video must
    // return without a new frame being pushed.
    for (const auto &[property, value] : hidings) {
        SCOPED_TRACE(property);
        face->setProperty(property, value);
        scene.settle();
        EXPECT_TRUE(fallback->isVisible());
        EXPECT_FALSE(video->isVisible());
        face->setProperty(property, !value);
        scene.settle();
        EXPECT_TRUE(video->isVisible());
    }
}

} // namespace
