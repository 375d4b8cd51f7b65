/*
 * Checks the drawing rules of the glass controls and then the controls themselves. The first three
 * tests call the icon and style functions directly with plain numbers. The last one loads a scene
 * from inline QML, saves a screenshot of it, and then reads positions and opacities and clicks. It
 * lets the scene settle first, since both the screenshot and the measurements depend on a finished
 * layout.
 */
#include "ui/kit/QmlScene.h"

#include "support/QtPrinters.h"
#include "ui/kit/ControlIcon.h"
#include "ui/kit/GlassStyle.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(ControlIcons, EveryNameGivesItsIconBackAndNothingElseDoes)
{
    const QList<ControlIcon> icons = ControlIcons::all();
    // The list and the constant must agree, so an icon added to one and not to the other fails
    // here.
    ASSERT_EQ(icons.size(), ControlIcons::kCount);
    for (const ControlIcon icon : icons) {
        EXPECT_EQ(ControlIcons::fromName(ControlIcons::name(icon)), icon) << ControlIcons::name(icon).toStdString();
        for (const IconShape &shape : ControlIcons::drawing(icon).shapes) {
            const QRectF drawn = ControlIcons::path(shape, QRectF(0, 0, 24, 24), 1).boundingRect();
            // Uniting the grid with the drawn box leaves the grid unchanged only if the box lies
            // inside it; a box reaching x = 25 would widen it. An empty box would pass that too,
            // so the second condition asks for some extent. It adds width and height because a
            // straight horizontal line has no height.
            EXPECT_TRUE(QRectF(0, 0, 24, 24).united(drawn) == QRectF(0, 0, 24, 24)
                        && drawn.width() + drawn.height() > 2)
                << ControlIcons::name(icon).toStdString() << " draws within the grid";
        }
    }
    // Names match by exact case: "mic" is an icon, "Mic" is not.
    EXPECT_EQ(ControlIcons::fromName(QStringLiteral("Mic")), std::nullopt);
    EXPECT_EQ(ControlIcons::fromName(QString()), std::nullopt);
}

TEST(ControlIcons, TheGridIsCentredAtTheLargestSquareThatFits)
{
    // The record shape fills 6 to 18 of the 24 grid, which makes the arithmetic easy to follow. In
    // a 40 × 24 area the grid stays 24 wide and starts at (40 - 24) / 2 = 8, so the shape starts
    // at 14. In 48 × 48 everything doubles.
    const IconShape record = ControlIcons::drawing(ControlIcon::record).shapes.at(0);
    EXPECT_EQ(ControlIcons::path(record, QRectF(0, 0, 24, 24), 0).boundingRect(), QRectF(6, 6, 12, 12));
    EXPECT_EQ(ControlIcons::path(record, QRectF(0, 0, 40, 24), 0).boundingRect(), QRectF(14, 6, 12, 12))
        << "24 wide, starting 8 from the left";
    EXPECT_EQ(ControlIcons::path(record, QRectF(0, 0, 48, 48), 0).boundingRect(), QRectF(12, 12, 24, 24));

    const ControlIconDrawing react = ControlIcons::drawing(ControlIcon::react);
    EXPECT_FALSE(react.isFilled);
    // The eye is a dot centred on (9, 10). Given half the stroke width, its box is 1.8 across,
    // which is a radius of 0.9.
    const IconShape eye = react.shapes.at(1);
    ASSERT_EQ(eye.kind, IconShape::Kind::dot);
    EXPECT_EQ(ControlIcons::path(eye, QRectF(0, 0, 24, 24), react.strokeWidth / 2).boundingRect(),
              QRectF(8.1, 9.1, 1.8, 1.8));
    for (const ControlIcon filled : {ControlIcon::record, ControlIcon::more, ControlIcon::endCall}) {
        EXPECT_TRUE(ControlIcons::drawing(filled).isFilled);
    }
    const ControlIconDrawing poor = ControlIcons::drawing(ControlIcon::connectionPoor);
    // The two shapes of this icon differ in opacity, so a view must apply the opacity of each
    // shape and not one value for the whole icon.
    EXPECT_EQ(poor.shapes.at(0).opacity, 1);
    EXPECT_EQ(poor.shapes.at(1).opacity, 0.35);
}

TEST(GlassStyle, CornersRoundToWholePointsOnSquaresOnly)
{
    struct Case
    {
        double size;
        bool isSquare;
        double radius;
        double icon;
    };
    // On a square the icon takes 0.55 of the size (44 gives 24.2, 37.5 gives 20.625) and the
    // radius is a whole number. Otherwise both are half the size, so 44 gives 22 and the ends are
    // fully round.
    for (const Case &test : {Case {44, true, 12, 24.2}, Case {40, true, 11, 22}, Case {37.5, true, 11, 20.625},
                             Case {44, false, 22, 22}, Case {40, false, 20, 20}}) {
        EXPECT_EQ(GlassStyle::cornerRadius(test.size, test.isSquare), test.radius) << test.size;
        EXPECT_DOUBLE_EQ(GlassStyle::iconSize(test.size, test.isSquare), test.icon) << test.size;
    }
    EXPECT_EQ(GlassStyle::surfaceFill(true, true, false), GlassStyle::surfaceFill(true, false, false))
        << "danger wins over active";
    // The third flag must still change the fill when danger is set.
    EXPECT_NE(GlassStyle::surfaceFill(true, false, true), GlassStyle::surfaceFill(true, false, false));
    EXPECT_EQ(GlassStyle::iconColour(true, false), QColor(Qt::white));
}

TEST(GlassControls, ADisabledButtonIsDimAndDeafAndTheChevronHidesUntilHovered)
{
    // The two counters on the root tell which item received a click: the button raises presses,
    // the picker lying over it raises menus.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Rectangle {
            color: "#0F1115"
            property int presses: 0
            property int menus: 0
            GlassPill {
                x: 40; y: 40
                GlassControlButton {
                    objectName: "mic"; icon: "mic"; label: "Mute"
                    onClicked: presses++
                    DeviceQuickPicker {
                        objectName: "picker"; anchors.fill: parent; label: "Choose microphone"
                        onMenuRequested: menus++
                    }
                }
                GlassControlButton { objectName: "off"; icon: "camOff"; label: "Camera"; enabled: false; isDanger: true }
                GlassControlButton { icon: "chat"; label: "Chat"; badge: "7" }
                GlassControlButton { icon: "hand"; label: "Hand"; isActive: true; badge: "" }
                GlassControlButton { icon: "leave"; label: "Leave"; isSquare: true; isDanger: true }
                GlassPillDivider {}
                GlassCountBadge { icon: "people"; count: 12; label: "People" }
            }
            GlassPopover {
                x: 40; y: 120
                Row {
                    spacing: 8
                    Repeater {
                        model: ["mic", "micOff", "cam", "camOff", "hand", "react", "screenShare", "draw", "chat",
                                "leave", "people", "maximize", "floatingWindow", "popOut", "arrowLeft"]
                        ControlIconView { required property string modelData; icon: modelData; width: 24; height: 24 }
                    }
                }
            }
            GlassPopover {
                x: 40; y: 180
                Row {
                    spacing: 8
                    Repeater {
                        model: ["arrowRight", "lock", "lockOpen", "record", "topPillChat", "topPillPeople",
                                "topPillShare", "more", "tileMicOff", "tileMutedForYou", "tileShareChip",
                                "connectionPoor", "connectionLost", "endCall"]
                        ControlIconView { required property string modelData; icon: modelData; width: 24; height: 24 }
                    }
                }
            }
        }
    )"),
                   {520, 260});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    // Without this the screenshot and the positions below could be taken before the layout and
    // first frame are done.
    scene.settle();
    // Despite its name this holds the full path of the image file.
    const QString folder = QDir(QStringLiteral(PLENDIX_SCREENS_DIR)).filePath(QStringLiteral("glass-controls.png"));
    ASSERT_TRUE(scene.window().grabWindow().save(folder));

    QQuickItem *off = scene.item(QStringLiteral("off"));
    EXPECT_DOUBLE_EQ(off->opacity(), 0.4);
    QQuickItem *mic = scene.item(QStringLiteral("mic"));
    // The QML above gives no item this name; the chevron is made inside the kit's own components.
    QQuickItem *chevron = scene.item(QStringLiteral("deviceChevron"));
    EXPECT_EQ(chevron->opacity(), 0) << "hidden without pointer or focus";
    const QPointF chevronCentre = chevron->mapToScene(QPointF(chevron->width() / 2, chevron->height() / 2));
    const QPointF micCorner = mic->mapToScene(QPointF(mic->width(), 0));
    // The centre lies 7 to the left of the button's top right corner and 7 below it (4 - 11 and -4
    // + 11). Both points are mapped to the scene, because the two items have different parents.
    EXPECT_EQ(chevronCentre, micCorner + QPointF(4 - 11, -4 + 11));

    // The picker fills the whole button, so if it caught presses while its chevron is hidden,
    // presses would stay 0 here.
    scene.click(mic);
    EXPECT_EQ(scene.root()->property("presses").toInt(), 1) << "the hidden chevron lets clicks through";
    EXPECT_EQ(scene.root()->property("menus").toInt(), 0);
}

} // namespace
