/*
 * Puts the photo overlay of a bubble through its states in a real QML scene and checks what it
 * shows, what it says and which presses it reports. The fixture loads one bubble whose overlay is
 * exposed through a shot alias on the root; show() writes a BubbleShotState to that alias and lets
 * the scene settle before anything is read. The tests then look items up by objectName, compare
 * visibility and properties, or send clicks and keys and count signals with spies. Nothing answers
 * those signals, so the overlay stays in the state the test last showed.
 */
#include "ui/kit/QmlScene.h"
#include "ui/kit/ViewLocalization.h"

#include "call/BubbleShot.h"
#include "foundation/Localization.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A face-like picture wider than tall, so the fill crop shows.
QImage portrait()
{
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(70, 110, 160));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(230, 180, 150));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(160, 90), 50, 62);
    painter.setBrush(QColor(60, 40, 30));
    painter.drawEllipse(QPointF(140, 80), 6, 6);
    painter.drawEllipse(QPointF(180, 80), 6, 6);
    return picture;
}

class BubbleShotOverlayScene : public ::testing::Test
{
protected:
    BubbleShotOverlayScene()
        : scene(QStringLiteral(R"(
import QtQuick
import Plendix.Bubbles

Rectangle {
    color: "#0F1115"
    property alias shot: overlay.shot
    BubbleView { objectName: "bubble"; x: 40; y: 40; size: 169; hue: 340; displayName: "Me"; isHighlighted: true
        actionLabel: "Your menu"
        BubbleFallback { anchors.fill: parent; displayName: "Me"; hue: 340; size: 169 }
        overlays: BubbleShotOverlay { id: overlay; objectName: "overlay"; diameter: 169 }
    }
}
)"),
                {250, 250}, {QStringLiteral("qrc:/qt/qml")})
    {
        ViewLocalization::shared()->follow(&localization);
    }
    // The shared ViewLocalization outlives this fixture. The destructor body runs before the
    // members go, so it lets go of localization while that object still exists.
    ~BubbleShotOverlayScene() override { ViewLocalization::shared()->follow(nullptr); }

    void show(const BubbleShotState &state)
    {
        // The alias in the scene text forwards this to overlay.shot, so the overlay gets its state
        // as it would from an owner binding that property.
        scene.root()->setProperty("shot", QVariant::fromValue(state));
        scene.settle();
    }
    void save(const QString &name)
    {
        scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/shot-") + name + QStringLiteral(".png"));
    }
    QQuickItem *item(const char *name) { return scene.item(QLatin1String(name)); }

    Localization localization {AppLanguage::en};
    QmlScene scene;
    const BubbleShot shot {QStringLiteral("data:image/jpeg;base64,AAAA"), portrait()};
};

TEST_F(BubbleShotOverlayScene, EachStateShowsItsLayers)
{
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    struct Case
    {
        const char *name;
        BubbleShotState state;
        QStringList shown;
        QString status;
    };
    // The two flags of review() are saving and failed, in that order. Setting either one keeps the
    // same two layers, and of the two only a failure changes the spoken text.
    const Case cases[] = {
        {"idle", BubbleShotState(), {}, QString()},
        {"countdown",
         BubbleShotState::countdown(3),
         {"shotDimming", "shotCountdown"},
         QStringLiteral("Taking a photo in 3")},
        {"review",
         BubbleShotState::review(shot, false, false),
         {"shotPreview", "shotButtons"},
         QStringLiteral("Keep this photo as your avatar?")},
        {"review-saving",
         BubbleShotState::review(shot, true, false),
         {"shotPreview", "shotButtons"},
         QStringLiteral("Keep this photo as your avatar?")},
        {"review-failed",
         BubbleShotState::review(shot, false, true),
         {"shotPreview", "shotButtons"},
         QStringLiteral("The photo could not be saved")},
        {"saved", BubbleShotState::saved(), {"shotBadge"}, QStringLiteral("Photo saved as your avatar")},
        {"capture-failed",
         BubbleShotState::captureFailed(),
         {"shotDimming", "shotBadge"},
         QStringLiteral("No photo could be taken")},
    };
    const QStringList layers {QStringLiteral("shotDimming"), QStringLiteral("shotCountdown"),
                              QStringLiteral("shotPreview"), QStringLiteral("shotButtons"),
                              QStringLiteral("shotBadge")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(c.state);
        save(QLatin1String(c.name));
        EXPECT_EQ(item("overlay")->isVisible(), !c.state.isIdle());
        for (const QString &layer : layers) {
            SCOPED_TRACE(layer.toStdString());
            // isVisible() is the effective visibility, which is false under a hidden parent. Idle
            // hides the whole overlay, so every layer must read false there. Layers that a case
            // does not list are checked as hidden too.
            EXPECT_EQ(scene.item(layer)->isVisible(), !c.state.isIdle() && c.shown.contains(layer));
        }
        EXPECT_EQ(item("overlay")->property("spokenStatus").toString(), c.status);
    }
    show(BubbleShotState::countdown(2));
    EXPECT_EQ(item("shotCountdown")->property("text").toString(), QStringLiteral("2"));
    show(BubbleShotState::review(shot, false, true));
    EXPECT_EQ(item("shotAccept")->property("symbol").toString(), QStringLiteral("arrow.counterclockwise"));
    EXPECT_EQ(item("shotAccept")->property("color").value<QColor>(), QColor(QStringLiteral("#FF5A67")));
    // The buttons sit the gap above the circle's bottom, the gap apart.
    const QRectF buttons = item("shotButtons")->mapRectToItem(item("overlay"), item("shotButtons")->boundingRect());
    // With a diameter of 169 the row of buttons ends at 159, and two buttons of 34 with 10 between
    // them make it 78 wide.
    EXPECT_DOUBLE_EQ(buttons.bottom(), 169 - 10);
    EXPECT_DOUBLE_EQ(buttons.width(), 34 * 2 + 10);
}

TEST_F(BubbleShotOverlayScene, TapsStayOnTheOverlayAndTheButtonsReportBack)
{
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    QQuickItem *overlay = item("overlay");
    // The string form of SIGNAL is needed because item() returns a plain QQuickItem, which has no
    // such signals to name at compile time.
    QSignalSpy bubbleClicks(item("bubble"), SIGNAL(clicked()));
    QSignalSpy accepts(overlay, SIGNAL(accept()));
    QSignalSpy dismissals(overlay, SIGNAL(dismiss()));

    show(BubbleShotState::countdown(3));
    scene.click(overlay);
    EXPECT_EQ(bubbleClicks.count(), 0) << "not even the dark layer lets a tap through";

    show(BubbleShotState::review(shot, true, false));
    scene.click(item("shotDecline"));
    scene.click(item("shotAccept"));
    EXPECT_EQ(dismissals.count(), 0) << "while saving, both buttons ignore presses";
    EXPECT_EQ(accepts.count(), 0);

    show(BubbleShotState::review(shot, false, false));
    // Both presses count because accepting changes nothing here: the state comes from outside, so
    // the review is still showing for the second click.
    scene.click(item("shotAccept"));
    scene.click(item("shotDecline"));
    EXPECT_EQ(accepts.count(), 1);
    EXPECT_EQ(dismissals.count(), 1);
    EXPECT_EQ(bubbleClicks.count(), 0);

    show(BubbleShotState());
    scene.click(item("bubble"));
    EXPECT_EQ(bubbleClicks.count(), 1) << "idle, the overlay is gone";
}

TEST_F(BubbleShotOverlayScene, TabReachesTheReviewButtonsAndTheKeysPressThem)
{
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    QQuickItem *overlay = item("overlay");
    QSignalSpy accepts(overlay, SIGNAL(accept()));
    QSignalSpy dismissals(overlay, SIGNAL(dismiss()));
    show(BubbleShotState::review(shot, false, false));

    scene.root()->forceActiveFocus();
    const auto focused = [&] { return scene.window().activeFocusItem(); };
    QList<QQuickItem *> reached;
    // Four presses leave room for other stops in the tab order; the test asks that both buttons
    // are reached, not in which order.
    for (int press = 0; press < 4; ++press) {
        scene.pressKey(Qt::Key_Tab);
        reached << focused();
    }
    EXPECT_TRUE(reached.contains(item("shotDecline")));
    EXPECT_TRUE(reached.contains(item("shotAccept")));

    // Focus is set directly, so the key checks do not depend on where tabbing ended. Return and
    // Space are tried on one button each.
    item("shotAccept")->forceActiveFocus();
    scene.pressKey(Qt::Key_Return);
    EXPECT_EQ(accepts.count(), 1);
    item("shotDecline")->forceActiveFocus();
    scene.pressKey(Qt::Key_Space);
    EXPECT_EQ(dismissals.count(), 1);
    save(QStringLiteral("review-focused"));
}

} // namespace
