#include "call/CallFixture.h"
#include "ui/bubbles/FloatingLayout.h"
#include "ui/bubbles/FloatingPanelController.h"
#include "ui/bubbles/SnapAnchor.h"

#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_BubblesPlugin)

namespace {

MediaParticipant puppet(const QString &identity)
{
    MediaParticipant participant;
    participant.identity = identity;
    participant.name = identity;
    return participant;
}

// Ada in a call on a screen whose usable area a test can change, and the
// panel's controller over her call engine.
class FloatingPanel : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        ASSERT_TRUE(await(ada().join(roomId)));
        ASSERT_TRUE(waitUntil([&] { return ada().participants().size() == 1; }));
        controller = makeController();
    }

    void TearDown() override
    {
        controller.reset();
        CallFixture::TearDown();
    }

    std::unique_ptr<FloatingPanelController> makeController()
    {
        auto made = std::make_unique<FloatingPanelController>(ada(), panelDefaults, FloatingPanelController::Actions {});
        made->setVisibleFrameSource([this](const QWindow &) { return screenArea; });
        return made;
    }

    void joinPuppets(int count)
    {
        const qsizetype before = ada().participants().size();
        for (int i = 0; i < count; ++i) {
            hub.joinPuppet(roomId, puppet(QStringLiteral("guest-%1-%2").arg(before).arg(i)));
        }
        ASSERT_TRUE(waitUntil([&] { return ada().participants().size() == before + count; }));
    }

    QRect frame() const { return controller->panel()->geometry(); }
    bool settled() const { return waitUntil([&] { return !controller->isAnimating(); }); }

    void resizeByHand(Qt::Edges edges, QPoint by)
    {
        controller->beginLiveResize(int(edges));
        controller->resizeLive(QPointF(by) / 2);
        controller->resizeLive(by);
        controller->endLiveResize();
    }

    void dragBy(QPoint by)
    {
        controller->beginDrag();
        controller->dragBy(by / 2);
        controller->dragBy(by);
        controller->windowDragDidEnd();
    }

    std::optional<QRect> screenArea = QRect(0, 30, 1440, 870);
    QSettings panelDefaults {settingsFolder.filePath(QStringLiteral("panel.ini")), QSettings::IniFormat};
    std::unique_ptr<FloatingPanelController> controller;
};

TEST_F(FloatingPanel, ShowingPutsTheHiddenPanelAtTheStoredPlaceAndFitsItToTheParty)
{
    ASSERT_TRUE(controller->panel()->rootObject()) << "the bubble row loads";
    EXPECT_FALSE(controller->isVisible()) << "building the panel does not show it";

    controller->show();
    ASSERT_TRUE(settled());

    // Alone in the call: the narrowest automatic width, centred where the
    // bottom-centre place put the 720-point panel.
    EXPECT_EQ(frame(), QRect(560, 666, 320, 260));
    EXPECT_EQ(controller->autoFitTarget(), 320);

    joinPuppets(2);
    ASSERT_TRUE(waitUntil([&] { return frame().width() == 599; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().x(), 421) << "the fit keeps the centre";
    EXPECT_EQ(frame().y(), 666) << "a fit never moves the panel up or down";
}

TEST_F(FloatingPanel, FiveTilesAddThePagerAndTheWidthNeverPassesTheScreen)
{
    joinPuppets(4);
    controller->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().width(), 856);

    controller->orderOut();
    screenArea = QRect(0, 0, 700, 800);
    controller->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().width(), 700 - 24);
    EXPECT_GE(frame().x(), 0);
    EXPECT_LE(frame().right(), 699);
}

TEST_F(FloatingPanel, AFitPushedPastTheScreensEdgeStaysInside)
{
    panelDefaults.setValue(FloatingPanelController::kAnchorKey, QStringLiteral("bottomRight"));
    controller->show();
    ASSERT_TRUE(settled());
    const int right = frame().x() + frame().width();
    joinPuppets(3);
    ASSERT_TRUE(waitUntil([&] { return frame().width() == 786; }));
    ASSERT_TRUE(settled());
    EXPECT_LE(frame().x() + frame().width(), 1440);
    EXPECT_GT(frame().x() + frame().width(), right) << "it grew toward the edge until the edge held it";
}

TEST_F(FloatingPanel, AWidthSetByHandHoldsUntilItIsBroughtBackToTheWantedWidth)
{
    controller->show();
    ASSERT_TRUE(settled());
    resizeByHand(Qt::RightEdge, {200, 0});
    ASSERT_TRUE(settled());
    EXPECT_FALSE(controller->isAutoFitting());
    EXPECT_EQ(frame().width(), 520);

    joinPuppets(1);
    FloatingPanel::settle();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().width(), 520) << "roster changes leave a width set by hand";

    // Two tiles want 412; releasing within two points of it turns fitting on.
    resizeByHand(Qt::RightEdge, {-108, 0});
    EXPECT_TRUE(controller->isAutoFitting());
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().width(), 412);
}

TEST_F(FloatingPanel, ResizingOnlyTheHeightRescalesAndRefitsTheWidth)
{
    controller->show();
    joinPuppets(1);
    ASSERT_TRUE(waitUntil([&] { return frame().width() == 412; }));
    ASSERT_TRUE(settled());

    resizeByHand(Qt::BottomEdge, {0, 78});
    ASSERT_TRUE(settled());
    EXPECT_TRUE(controller->isAutoFitting());
    EXPECT_EQ(frame().height(), 338);
    EXPECT_EQ(frame().width(), int(FloatingLayout::autoWidth(2, false, 1.3)));
}

TEST_F(FloatingPanel, ADragSnapsToTheNearestPlaceWhichTheNextShowRestores)
{
    controller->show();
    ASSERT_TRUE(settled());
    // Released nearer the top-right place than any other.
    dragBy(QPoint(1200, 100) - frame().topLeft());
    ASSERT_TRUE(settled());
    const QPointF topRight = SnapAnchors::origin(SnapAnchor::topRight, QRectF(*screenArea), frame().size());
    EXPECT_EQ(frame().topLeft(), topRight.toPoint());
    EXPECT_EQ(panelDefaults.value(FloatingPanelController::kAnchorKey).toString(), QStringLiteral("topRight"));

    // Showing a visible panel leaves it where it is.
    controller->panel()->setPosition(400, 400);
    controller->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().topLeft(), QPoint(400, 400));

    // The next launch puts it back at the stored place.
    controller = makeController();
    controller->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().topLeft(), SnapAnchors::origin(SnapAnchor::topRight, QRectF(*screenArea), frame().size()).toPoint());
}

TEST_F(FloatingPanel, AnUnknownStoredPlaceMeansBottomCentreAndIsLeftAsItIs)
{
    panelDefaults.setValue(FloatingPanelController::kAnchorKey, QStringLiteral("middle"));
    controller->restorePosition();
    EXPECT_EQ(frame().topLeft(),
              SnapAnchors::origin(SnapAnchor::bottomCentre, QRectF(*screenArea), frame().size()).toPoint());
    EXPECT_EQ(panelDefaults.value(FloatingPanelController::kAnchorKey).toString(), QStringLiteral("middle"));
}

TEST_F(FloatingPanel, ADisplayChangeBringsThePanelBackInsideAndShrinksItToTheScreen)
{
    controller->show();
    ASSERT_TRUE(settled());
    controller->panel()->setPosition(1300, 700);

    screenArea = QRect(0, 0, 1024, 240);
    controller->displaysChanged();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().height(), 240);
    EXPECT_EQ(frame().y(), 0);
    EXPECT_LE(frame().x() + frame().width(), 1024);
}

TEST_F(FloatingPanel, WithoutAScreenNothingMoves)
{
    controller->show();
    ASSERT_TRUE(settled());
    const QRect before = frame();
    screenArea.reset();
    joinPuppets(2);
    FloatingPanel::settle();
    controller->displaysChanged();
    dragBy({-300, -300});
    EXPECT_EQ(frame(), before.translated(-300, -300));
    EXPECT_FALSE(controller->wantedWidth());
}

} // namespace
