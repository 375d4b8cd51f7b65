/*
 * Runs the drawing tools against a live test call, first through the model alone and then through
 * the QML popover with clicks. A chosen hue or width goes to the session's roster, and the marks
 * are read back from there, so both directions are covered. Clearing is checked from Bo's side
 * too, because the strokes have to vanish for others as well. Whatever has to travel to Bo is
 * waited for and not expected at once.
 */
#include "ui/callwindow/DockFixture.h"
#include "ui/callwindow/DrawingToolsModel.h"

#include <QSignalSpy>

namespace {

class DrawingTools : public DockFixture
{
protected:
    void SetUp() override
    {
        // The base class sets up the call that ada() belongs to, so the model can get its session
        // only afterwards.
        DockFixture::SetUp();
        tools.setSession(&ada());
    }

    // Reads the marks from the same variant maps that the lists hand out. A missing key reads as
    // false, so a renamed "isChosen" would show up as a list without any mark.
    QList<bool> chosen(const QVariantList &entries) const
    {
        QList<bool> flags;
        for (const QVariant &entry : entries) {
            flags.append(entry.toMap().value("isChosen").toBool());
        }
        return flags;
    }

    DrawingToolsModel tools;
};

TEST_F(DrawingTools, ChoicesGoToTheEngineAndTheMarksFollowIt)
{
    // The first swatch is the automatic colour and the six after it are hues, with 340 at index 3
    // and 130 at index 5.
    EXPECT_EQ(chosen(tools.swatches()), (QList<bool> {true, false, false, false, false, false, false}));
    tools.chooseHue(340.0);
    EXPECT_EQ(ada().roster()->drawingColourHue(), 340.0);
    EXPECT_EQ(chosen(tools.swatches()), (QList<bool> {false, false, false, true, false, false, false}));
    // An empty QVariant is the automatic colour and has to arrive as nullopt, not as hue 0.
    tools.chooseHue(QVariant());
    EXPECT_EQ(ada().roster()->drawingColourHue(), std::nullopt);

    tools.chooseWidth(DrawingToolsModel::widthChoices().at(2).factor);
    EXPECT_DOUBLE_EQ(ada().roster()->drawingWidthFactor(), 32.5 / 19.0);
    EXPECT_EQ(chosen(tools.widths()), (QList<bool> {false, false, true}));
    // Goes past the model to the roster. All marks must disappear, which they would not if the
    // model remembered its own last choice.
    ada().roster()->setDrawingWidthFactor(1.02);
    EXPECT_EQ(chosen(tools.widths()), (QList<bool> {false, false, false}));
    EXPECT_EQ(tools.swatches().at(5).toMap().value("label").toString(), "Colour, hue 130");
}

TEST_F(DrawingTools, ClearingTakesOwnStrokesAwayForEveryoneAndThenCloses)
{
    const QString identity = ada().grant()->identity;
    await(
        ada().messages()->publishDrawing(DrawingPayload::start({"a1", "TR_share", 0.0038, std::nullopt, {0.25, 0.5}})));
    // Bo must have the stroke first, or the last wait for an empty list could succeed before the
    // stroke had even arrived.
    ASSERT_TRUE(waitUntil([&] { return bo->strokes()->strokes().size() == 1; }));

    // The count is taken inside the handler, since a look after the call returns could not tell
    // whether clearing came before closing. The start value -1 tells a signal that never came from
    // a count of zero.
    int strokesWhenClosing = -1;
    QObject::connect(&tools, &DrawingToolsModel::closeRequested,
                     [&] { strokesWhenClosing = int(ada().strokes()->strokes().size()); });
    QSignalSpy closed(&tools, &DrawingToolsModel::closeRequested);
    tools.clearMyDrawings();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(strokesWhenClosing, 0) << "cleared before the tools close";
    EXPECT_TRUE(waitUntil([&] { return bo->strokes()->strokes().isEmpty(); }));
}

TEST_F(DrawingTools, ThePopoverMarksTheChoiceWithRings)
{
    QmlScene scene(QStringLiteral("import QtQuick\nimport Plendix.CallWindow\n"
                                  "Rectangle { color: '#0F1115'\n"
                                  "  DrawingToolsPopover { objectName: 'tools'; x: 24; y: 24 } }"),
                   QSize(300, 200), QStringList {QStringLiteral("qrc:/qt/qml")});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *popover = scene.item(QStringLiteral("tools"));
    popover->setProperty("session", QVariant::fromValue(&ada()));
    scene.settle();
    save(scene, QStringLiteral("drawing-tools-automatic"));
    // Searches only the swatch's direct children. A swatch with no ring at all counts as unmarked,
    // the same as one whose ring is hidden.
    const auto ringShown = [&](int swatch) {
        const QQuickItem *item = scene.item(QStringLiteral("swatch%1").arg(swatch));
        for (const QQuickItem *child : item->childItems()) {
            if (child->objectName() == QLatin1String("chosenRing")) {
                return child->isVisible();
            }
        }
        return false;
    };
    EXPECT_TRUE(ringShown(0));
    EXPECT_FALSE(ringShown(3));

    scene.click(scene.item(QStringLiteral("swatch3")));
    scene.click(scene.item(QStringLiteral("width0")));
    EXPECT_EQ(ada().roster()->drawingColourHue(), 340.0);
    EXPECT_DOUBLE_EQ(ada().roster()->drawingWidthFactor(), 10.0 / 19.0);
    EXPECT_FALSE(ringShown(0));
    EXPECT_TRUE(ringShown(3));
    save(scene, QStringLiteral("drawing-tools-hue-thin"));

    // The popover is known here only as a QQuickItem, which has no closeRequested of its own, so
    // the signal has to be named by string.
    QSignalSpy closed(popover, SIGNAL(closeRequested()));
    scene.click(scene.item(QStringLiteral("clearDrawings")));
    EXPECT_EQ(closed.size(), 1);
}

} // namespace
