#include "ui/kit/QmlScene.h"

#include "support/QtPrinters.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

QString modalScene(int bodyHeight)
{
    return QStringLiteral(R"(
        import QtQuick
        import QtQuick.Layouts
        import Plendix.Kit
        Item {
            id: scene
            property int closes: 0
            property int cancels: 0
            WebModal {
                objectName: "modal"
                title: "Create a room"
                description: "Rooms keep their link."
                size: "md"
                onCloseRequested: scene.closes++
                Rectangle { objectName: "content"; Layout.fillWidth: true; implicitHeight: %1 }
                footer: [
                    WebButton { title: "Cancel"; variant: "ghost"; isCancelAction: true; onClicked: scene.cancels++ },
                    WebButton { title: "Create"; isDefaultAction: true }
                ]
            }
        }
    )")
        .arg(bodyHeight);
}

TEST(WebModal, PanelTakesItsWidthClassAndAtMostTheAreaLessItsMargins)
{
    QmlScene scene(modalScene(2000), {900, 700});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    const QQuickItem *panel = scene.item(QStringLiteral("panel"));
    EXPECT_EQ(panel->width(), 512);
    EXPECT_EQ(panel->height(), 652) << "a tall body scrolls inside the tallest panel";
    EXPECT_EQ(scene.item(QStringLiteral("content"))->width(), 464);
    EXPECT_EQ(scene.centreOf(panel), QPoint(450, 350));

    QmlScene cramped(modalScene(2000), {900, 150});
    ASSERT_TRUE(cramped.root()) << cramped.errors().toStdString();
    EXPECT_EQ(cramped.item(QStringLiteral("panel"))->height(), 200) << "never lower than 200, even in a lower area";

    QmlScene shortBody(modalScene(20), {900, 700});
    ASSERT_TRUE(shortBody.root()) << shortBody.errors().toStdString();
    EXPECT_LT(shortBody.item(QStringLiteral("panel"))->height(), 300) << "a short dialog is as tall as its content";
}

TEST(WebModal, BackdropAndCloseButtonAskToCloseKeysRunTheMarkedButtons)
{
    QmlScene scene(modalScene(40), {900, 700});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    scene.clickAt({20, 20});
    EXPECT_EQ(scene.root()->property("closes").toInt(), 1);
    scene.click(scene.item(QStringLiteral("content")));
    EXPECT_EQ(scene.root()->property("closes").toInt(), 1) << "a click inside the panel is no request";
    scene.click(scene.item(QStringLiteral("closeButton")));
    EXPECT_EQ(scene.root()->property("closes").toInt(), 2);

    scene.item(QStringLiteral("modal"))->forceActiveFocus();
    scene.pressKey(Qt::Key_Escape);
    EXPECT_EQ(scene.root()->property("cancels").toInt(), 1);
    EXPECT_EQ(scene.root()->property("closes").toInt(), 2);
}

TEST(WebSwitch, FlipsOncePerPressAndIgnoresPressesWhileDisabled)
{
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Column {
            WebSwitch { objectName: "live"; label: "Sounds" }
            WebSwitch { objectName: "dead"; label: "Sounds"; isOn: true; enabled: false }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *live = scene.item(QStringLiteral("live"));
    QQuickItem *dead = scene.item(QStringLiteral("dead"));
    scene.click(live);
    EXPECT_TRUE(live->property("isOn").toBool());
    scene.click(live);
    EXPECT_FALSE(live->property("isOn").toBool());
    scene.click(dead);
    EXPECT_TRUE(dead->property("isOn").toBool());
    EXPECT_EQ(dead->opacity(), 0.4);
    EXPECT_EQ(live->findChild<QQuickItem *>(QStringLiteral("track"))->width(), 44);
}

TEST(WebSegmentedControl, NoPillWithoutAMatchAndAPressSelects)
{
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        WebSegmentedControl {
            property int reports: 0
            items: [{ value: "mic", title: "Microphone" }, { value: "cam", title: "Camera" }]
            selection: "speaker"
            onActivated: reports++
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    const QQuickItem *pill = scene.item(QStringLiteral("pill"));
    EXPECT_FALSE(pill->isVisible());
    QQuickItem *camera = scene.item(QStringLiteral("segment1"));
    scene.click(camera);
    EXPECT_EQ(scene.root()->property("selection").toString(), QStringLiteral("cam"));
    EXPECT_TRUE(pill->isVisible());
    scene.click(camera);
    EXPECT_EQ(scene.root()->property("reports").toInt(), 2) << "pressing the chosen segment writes it again";
}

TEST(FlowLayout, WrapsItsChildrenAtItsWidth)
{
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Item {
            FlowLayout {
                objectName: "flow"
                width: 140
                spacing: 10
                Rectangle { implicitWidth: 40; implicitHeight: 10 }
                Rectangle { implicitWidth: 40; implicitHeight: 30 }
                Rectangle { objectName: "third"; implicitWidth: 41; implicitHeight: 10 }
            }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    const QQuickItem *flow = scene.item(QStringLiteral("flow"));
    const QQuickItem *third = scene.item(QStringLiteral("third"));
    EXPECT_EQ(third->position(), QPointF(0, 40));
    EXPECT_EQ(flow->implicitHeight(), 50);
}

TEST(WebAvatar, AFailedPhotoLeavesTheMonogramAndRefusedAddressesAreNotFetched)
{
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Row {
            WebAvatar { objectName: "plain"; name: "  north room "; size: "lg"; status: "online" }
            WebAvatar { objectName: "failed"; name: "north room"; size: "lg"; url: "data:image/png;base64,AAAA" }
            WebAvatar { objectName: "refused"; name: "north room"; size: "lg"; url: "http://example.com/a.png" }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    for (const char *name : {"plain", "failed", "refused"}) {
        QQuickItem *avatar = scene.item(QString::fromLatin1(name));
        EXPECT_EQ(avatar->width(), 56) << name;
        EXPECT_EQ(avatar->findChild<QQuickItem *>(QStringLiteral("monogram"))->property("text").toString(),
                  QStringLiteral("NO"))
            << name;
        EXPECT_FALSE(avatar->property("photoShown").toBool()) << name;
    }
    const QQuickItem *dot = scene.item(QStringLiteral("plain"))->findChild<QQuickItem *>(QStringLiteral("statusDot"));
    EXPECT_TRUE(dot->isVisible());
    EXPECT_EQ(dot->width(), 12);
    EXPECT_EQ(dot->position(), QPointF(44, 44)) << "bottom-right corner on the disc's square";
}

} // namespace
