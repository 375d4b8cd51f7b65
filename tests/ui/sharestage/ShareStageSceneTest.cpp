/*
 * Runs the QML share stage in a window against a call and checks what Ada sees and what reaches
 * Bo. Each test first calls watcherShares, which publishes the screens and waits until Ada's
 * roster lists them with their sizes, and then showStage, which loads the QML and hands it Ada's
 * session. From there the tests click, press keys and drag in the scene, and compare the items,
 * the grabbed pixels, Ada's roster and the stroke stores on both sides. The shares are numbered in
 * the order they were published, so sid i belongs to shareTile i.
 */
#include "call/CallWithWatcher.h"
#include "ui/kit/QmlScene.h"
#include "ui/kit/ViewLocalization.h"
#include "ui/sharestage/DrawingCanvas.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>

// The QML modules are linked in statically. Without these references the linker may drop their
// plugins, and the import in kStage would then find no module.
Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_ShareStagePlugin)

namespace {

using namespace std::chrono_literals;

// The stage with a plain bubble of the test's own in the rail, enough to
// see where the rail puts each participant.
const QString kStage = QStringLiteral(R"(
import QtQuick
import Plendix.ShareStage
ScreenShareStage {
    railBubble: Component {
        Rectangle {
            required property string displayName
            required property real hue
            required property bool isHighlighted
            width: 90; height: 90; radius: 45
            color: Qt.hsla(hue / 360, 0.45, 0.45, 1)
            border.width: isHighlighted ? 3 : 0
            border.color: "white"
            Text { anchors.centerIn: parent; text: parent.displayName; color: "white" }
        }
    }
}
)");

constexpr QSize kStageSize {1100, 640};

// A desktop picture: a dark gradient with a light window on it.
QImage desktop(const QColor &tint, const QString &title)
{
    QImage picture(1280, 720, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient ground(0, 0, 1280, 720);
    ground.setColorAt(0, tint.darker(300));
    ground.setColorAt(1, tint.darker(150));
    painter.fillRect(picture.rect(), ground);
    // In fractions of the picture the light window spans 0.125 to 0.875 across and about 0.17 to
    // 0.83 down. The pixel checks rely on this: (0.3, 0.7) is pixel (384, 504), inside the window
    // and clear of the title in its middle.
    painter.fillRect(QRect(160, 120, 960, 480), QColor(236, 239, 244));
    painter.fillRect(QRect(160, 120, 960, 40), tint);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.drawText(QRect(160, 160, 960, 440), Qt::AlignCenter, title);
    return picture;
}

class ShareStageScene : public CallWithWatcher
{
protected:
    void SetUp() override
    {
        CallWithWatcher::SetUp();
        ViewLocalization::shared()->follow(&localization);
    }

    void TearDown() override
    {
        // The views go first, since the stage holds a pointer to Ada's session, which belongs to
        // the call that the base class tears down. The shared ViewLocalization outlives the test,
        // so it must let go of this fixture's localization as well.
        scene.reset();
        ViewLocalization::shared()->follow(nullptr);
        CallWithWatcher::TearDown();
    }

    // The watcher shares `count` screens, each with a picture; their sids.
    QStringList watcherShares(int count)
    {
        static const QColor tints[] {QColor(110, 124, 255), QColor(61, 220, 151), QColor(255, 184, 77)};
        QStringList sids;
        for (int i = 0; i < count; ++i) {
            // The track is published by plain pointer, so screens keeps it alive for the rest of
            // the test.
            auto &track = screens.emplace_back(std::make_unique<MediaVideoTrack>(
                QStringLiteral("screen-share-%1-abcde").arg(i + 1), MediaTrackSource::screenShare));
            // Each publication is awaited before the next begins, which keeps the sids in the
            // order of the tiles.
            sids.append(await(watcher->publishVideoTrack(track.get(), {})).sid);
            pictures.append(desktop(tints[i % 3], QStringLiteral("Screen %1").arg(i + 1)));
            track->pushFrame(pictures.last());
        }
        // A share can be listed before its size is known, so both are waited for. EXPECT is used
        // because the fatal ASSERT macros cannot stand in a function that returns a value.
        EXPECT_TRUE(waitUntil([&] {
            const QList<ScreenShare> &shares = ada().roster()->screenShares();
            return shares.size() == count
                && std::all_of(shares.cbegin(), shares.cend(), [](const ScreenShare &s) { return s.dimensions; });
        }));
        return sids;
    }

    void showStage()
    {
        scene = std::make_unique<QmlScene>(kStage, kStageSize, QStringList {QStringLiteral("qrc:/qt/qml")});
        // A fatal failure here leaves only this helper, so the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a scene that has no root.
        ASSERT_TRUE(scene->root()) << scene->errors().toStdString();
        scene->root()->setProperty("session", QVariant::fromValue(&ada()));
        scene->settle();
        // The capture goes on: views shown later see the next frames.
        qsizetype i = 0;
        // Works because watcherShares appends to screens and pictures in step, so index i is the
        // same share in both.
        for (const std::unique_ptr<MediaVideoTrack> &screen : screens) {
            screen->pushFrame(pictures.at(i++));
        }
        scene->settle();
    }

    void snap(const QString &name)
    {
        QTest::qWait(450); // tiles finish moving
        scene->window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    QQuickItem *item(const QString &objectName) const { return scene->item(objectName); }
    QString headline() const { return item(QStringLiteral("headline"))->property("text").toString(); }
    // Null when the item is missing or is not a DrawingCanvas, which is why the first test asserts
    // it before use.
    DrawingCanvas *canvas() const { return qobject_cast<DrawingCanvas *>(item(QStringLiteral("drawingCanvas"))); }

    // Bo draws a stroke through the points over the share, sent for real.
    void boDraws(const QString &shareId, const QString &strokeId, const QList<DrawingPoint> &points,
                 std::optional<QString> colour)
    {
        // A stroke travels as three messages: the start with the first point, the remaining
        // points, the end. Awaiting each keeps them in order. At least one point is needed; with
        // exactly one, such as stroke b2, the middle message carries an empty list.
        await(
            bo->messages()->publishDrawing(DrawingPayload::start({strokeId, shareId, 0.006, colour, points.first()})));
        await(bo->messages()->publishDrawing(DrawingPayload::points(strokeId, points.mid(1))));
        await(bo->messages()->publishDrawing(DrawingPayload::end(strokeId)));
    }

    std::list<std::unique_ptr<MediaVideoTrack>> screens;
    QList<QImage> pictures;
    std::unique_ptr<QmlScene> scene;
};

TEST_F(ShareStageScene, OneShareFillsTheStageAndOthersStrokesShowOverItUntilTheyFade)
{
    const QString shareId = watcherShares(1).first();
    ASSERT_NO_FATAL_FAILURE(showStage());

    EXPECT_EQ(headline(), "Watcher is sharing");
    EXPECT_FALSE(item(QStringLiteral("backToGrid"))->isVisible());
    QQuickItem *tile = item(QStringLiteral("shareTile0"));
    EXPECT_EQ(QRectF(tile->x(), tile->y(), tile->width(), tile->height()), QRectF(QPointF(0, 0), kStageSize));
    EXPECT_FALSE(tile->property("isEnabled").toBool());
    ASSERT_TRUE(canvas() && canvas()->isVisible());
    EXPECT_EQ(canvas()->shareId(), shareId);
    EXPECT_EQ(item(QStringLiteral("participantRail"))->property("entryCount").toInt(), 3);

    boDraws(shareId, "b1", {{0.2, 0.3}, {0.35, 0.45}, {0.5, 0.3}, {0.65, 0.45}}, QStringLiteral("#FF5A67"));
    boDraws(shareId, "b2", {{0.72, 0.62}}, std::nullopt);
    // The strokes come in over the call, so Ada's store must hold both before the scene is drawn
    // and captured.
    ASSERT_TRUE(waitUntil([&] { return ada().strokes()->strokes(shareId).size() == 2; }));
    scene->settle();
    snap("stage-one-share-with-strokes");

    const QRectF content = canvas()->contentRect();
    // Takes fractions of the shared picture, as stroke points do, and gives a window pixel. With a
    // content rectangle starting at x 10 and 1000 wide, 0.2 lands at 210.
    const auto onPicture = [&](double x, double y) {
        return canvas()
            ->mapToScene(QPointF(content.x() + x * content.width(), content.y() + y * content.height()))
            .toPoint();
    };
    const QColor underTheStroke = scene->pixel(onPicture(0.2, 0.3));
    // The bare window under the stroke is red 236, green 239, so red alone would pass without a
    // stroke. The green tells them apart: the stroke's #FF5A67 has 90.
    EXPECT_GT(underTheStroke.red(), 200);
    EXPECT_LT(underTheStroke.green(), 140) << "the stroke's own red over the shared picture";
    EXPECT_GT(scene->pixel(onPicture(0.3, 0.7)).lightness(), 200) << "the shared window shows in the tile";

    const quint64 rasterised = canvas()->pictures().rasterisedCount();
    EXPECT_GE(rasterised, 2u) << "each stroke at least once";
    // Each round asks for a repaint and grabs the window, which forces a frame, so an unchanged
    // count means the strokes' pictures were reused.
    for (int frame = 0; frame < 3; ++frame) {
        canvas()->update();
        scene->window().grabWindow();
    }
    EXPECT_EQ(canvas()->pictures().rasterisedCount(), rasterised) << "frames with nothing new rasterise no stroke";

    // Moves the strokes' time on by 2.7 s without waiting for it; the short real wait lets the
    // canvas repaint, and the window's green of 239 shows again.
    marks.advance(2700ms);
    QTest::qWait(50);
    EXPECT_GT(scene->pixel(onPicture(0.2, 0.3)).green(), 200) << "a finished stroke is gone 2.7 s after it settled";
}

TEST_F(ShareStageScene, PinningAShareSpotlightsItAndBackToGridEndsDrawing)
{
    const QStringList sids = watcherShares(3);
    ASSERT_NO_FATAL_FAILURE(showStage());
    EXPECT_EQ(headline(), "3 screens shared");
    EXPECT_FALSE(canvas()->isVisible());
    EXPECT_FALSE(item(QStringLiteral("backToGrid"))->isVisible());
    snap("stage-grid-of-three");

    scene->click(item(QStringLiteral("shareTile1")));
    EXPECT_EQ(ada().roster()->pinnedShareId(), sids.at(1));
    // The tiles move into place over a short animation, longer on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return item(QStringLiteral("shareTile1"))->width() == kStageSize.width()
            && item(QStringLiteral("shareTile0"))->width() == 112;
    }));
    snap("stage-pinned-with-thumbnails");
    EXPECT_TRUE(item(QStringLiteral("backToGrid"))->isVisible());
    EXPECT_TRUE(canvas()->isVisible());
    EXPECT_EQ(canvas()->shareId(), sids.at(1));

    scene->click(item(QStringLiteral("shareTile2")));
    EXPECT_EQ(ada().roster()->pinnedShareId(), sids.at(2)) << "a thumbnail takes the pin";

    // Return goes to the item with the focus, so the thumbnail has to take it first.
    item(QStringLiteral("shareTile0"))->forceActiveFocus();
    scene->pressKey(Qt::Key_Return);
    EXPECT_EQ(ada().roster()->pinnedShareId(), sids.at(0)) << "Return on a focused thumbnail";

    // Drawing is switched on beforehand so that the later check proves going back to the grid
    // switches it off.
    ada().roster()->setDrawingEnabled(true);
    scene->click(item(QStringLiteral("backToGrid")));
    EXPECT_EQ(ada().roster()->pinnedShareId(), std::nullopt);
    EXPECT_FALSE(ada().roster()->isDrawingEnabled());
    EXPECT_FALSE(canvas()->isVisible());
}

TEST_F(ShareStageScene, ADragOverThePinnedShareDrawsForEveryoneOnlyWhileDrawingIsOn)
{
    const QString shareId = watcherShares(1).first();
    ASSERT_NO_FATAL_FAILURE(showStage());
    const QRectF content = canvas()->contentRect();
    const auto at = [&](double x, double y) {
        return canvas()
            ->mapToScene(QPointF(content.x() + x * content.width(), content.y() + y * content.height()))
            .toPoint();
    };

    scene->clickAt(at(0.5, 0.5));
    // Gives a stroke started by mistake the time to show up before the store is found empty.
    QTest::qWait(50);
    EXPECT_TRUE(ada().strokes()->strokes().isEmpty()) << "drawing is off: the click reaches no pen";

    // The stroke arrives with 0.0065, which is 0.0038 times this factor: 0.0038 × 32.5 / 19.
    ada().roster()->setDrawingWidthFactor(32.5 / 19);
    ada().roster()->setDrawingEnabled(true);
    QTest::mousePress(&scene->window(), Qt::LeftButton, Qt::NoModifier, at(0.25, 0.25));
    QTest::mouseMove(&scene->window(), at(0.5, 0.5));
    QTest::qWait(40);
    QTest::mouseMove(&scene->window(), at(0.75, 0.25));
    // The release is at the spot of the last move and three points arrive in all: the press and
    // the two moves. Letting go without moving adds no point.
    QTest::mouseRelease(&scene->window(), Qt::LeftButton, Qt::NoModifier, at(0.75, 0.25));

    // Looks at Bo's store, so the stroke has crossed the call. Its parts arrive one after another,
    // hence the wait for isComplete before the points are counted.
    ASSERT_TRUE(waitUntil([&] {
        const QList<Stroke> strokes = bo->strokes()->strokes(shareId);
        return strokes.size() == 1 && strokes.first().isComplete;
    }));
    const Stroke arrived = bo->strokes()->strokes(shareId).first();
    EXPECT_EQ(arrived.authorIdentity, ada().grant()->identity);
    EXPECT_NEAR(arrived.widthFactor, 0.0065, 1e-9);
    EXPECT_EQ(arrived.color, std::nullopt);
    ASSERT_EQ(arrived.points.size(), 3);
    const DrawingPoint expected[] {{0.25, 0.25}, {0.5, 0.5}, {0.75, 0.25}};
    for (int i = 0; i < 3; ++i) {
        // Mouse positions are whole pixels, so the fractions come back slightly rounded; the
        // tolerance covers that.
        EXPECT_NEAR(arrived.points.at(i).x, expected[i].x, 0.01);
        EXPECT_NEAR(arrived.points.at(i).y, expected[i].y, 0.01);
    }
    scene->settle();
    snap("stage-own-stroke");
}

} // namespace
