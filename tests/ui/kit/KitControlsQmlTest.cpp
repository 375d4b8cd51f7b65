/*
 * Drives the kit's QML controls in a window and checks what a user would see or feel: ring
 * colours, focus moves, click counts, sizes and painted pixels. A test writes a small QML
 * document, hands it to QmlScene, gives up if the root did not load, then finds items by
 * objectName, sends clicks or keys and reads properties back through the meta-object system.
 * FocusVisibility and ViewLocalization are shared objects that outlive a single test, so tests set
 * the state they depend on first, and the language test detaches itself at its end.
 */
#include "ui/kit/QmlScene.h"

#include "foundation/Localization.h"
#include "support/QtPrinters.h"
#include "ui/kit/FocusVisibility.h"
#include "ui/kit/PlendixFont.h"
#include "ui/kit/ViewLocalization.h"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <cmath>

// A statically linked QML module is registered only if something refers to its plugin class.
// Without this line the linker may drop it and "import Plendix.Kit" would not resolve in the
// scenes below.
Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)

namespace {

// The border is a grouped property whose C++ type is private to Qt Quick, so it is fetched as a
// plain QObject and its colour read by name. The ring must be a non-null item that has a border.
// An alpha of 0 is how the tests recognise a hidden ring.
QColor ringColour(const QQuickItem *ring)
{
    return ring->property("border").value<QObject *>()->property("color").value<QColor>();
}

// Reads the pen the same way as ringColour. A width of 0 is how the field tests recognise a ring
// that is not drawn.
double ringWidth(const QQuickItem *ring)
{
    return ring->property("border").value<QObject *>()->property("width").toDouble();
}

class KitControls : public testing::Test
{
protected:
    // Runs before each test and so before its scene exists, which means the first click or key of
    // the test is already seen by the shared object.
    void SetUp() override { FocusVisibility::shared()->startWatching(); }
};

TEST_F(KitControls, FocusRingShowsAfterAKeyAndHidesAfterAClick)
{
    // The two buttons differ in variant so that the colour check also proves the ring follows the
    // variant. The plain rectangle is there as a click target that cannot take focus.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Item {
            WebButton { objectName: "first"; x: 20; y: 20; title: "First" }
            WebButton { objectName: "second"; x: 20; y: 80; title: "Second"; variant: "danger" }
            Rectangle { objectName: "elsewhere"; x: 200; y: 200; width: 40; height: 40 }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *first = scene.item(QStringLiteral("first"));
    QQuickItem *second = scene.item(QStringLiteral("second"));
    const QQuickItem *secondRing = second->findChild<QQuickItem *>(QStringLiteral("focusRing"));

    // A click has to come first: whether keys or the pointer were used last is shared state, and
    // an earlier test may have ended on a key press. Focus is then given by code, so no key is
    // involved.
    scene.click(scene.item(QStringLiteral("elsewhere")));
    first->forceActiveFocus();
    scene.settle();
    EXPECT_EQ(ringColour(first->findChild<QQuickItem *>(QStringLiteral("focusRing"))).alpha(), 0)
        << "focused, but no key was pressed yet";

    // This one key does two jobs: it moves focus from the first button to the second, and it is
    // the key press that lets the ring show.
    scene.pressKey(Qt::Key_Tab);
    ASSERT_TRUE(second->hasActiveFocus());
    EXPECT_EQ(ringColour(secondRing), QColor(QStringLiteral("#FF5A67"))) << "a danger button's ring is red";
    EXPECT_EQ(ringWidth(secondRing), 2);
    EXPECT_EQ(secondRing->width(), second->width() + 8) << "the ring lies 4 px outside the button";

    // Focus stays where it was, so the only thing that changes between this check and the previous
    // one is the kind of input.
    scene.click(scene.item(QStringLiteral("elsewhere")));
    EXPECT_TRUE(second->hasActiveFocus()) << "the click landed on something that takes no focus";
    EXPECT_EQ(ringColour(secondRing).alpha(), 0) << "a click hides the ring";

    // Shift alone moves no focus and presses no button, so the ring can only return because a key
    // was pressed.
    scene.pressKey(Qt::Key_Shift);
    EXPECT_EQ(ringColour(secondRing), QColor(QStringLiteral("#FF5A67"))) << "the next key shows it again";
}

TEST_F(KitControls, ButtonsActOnlyWhileEnabledAndNotLoading)
{
    // The button that may act adds 1 and the other three add 100 each, so the total names the
    // culprit: 1 is right, 101 means one blocked button reacted as well, and 0 means the plain one
    // did not.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Item {
            property int clicks: 0
            WebButton { objectName: "plain"; y: 0; title: "Go"; onClicked: parent.clicks++ }
            WebButton { objectName: "loading"; y: 50; title: "Go"; isLoading: true; onClicked: parent.clicks += 100 }
            WebButton { objectName: "disabled"; y: 100; title: "Go"; enabled: false; onClicked: parent.clicks += 100 }
            WebIconButton { objectName: "icon"; y: 150; label: "Close"; systemImage: "xmark"; enabled: false
                            onClicked: parent.clicks += 100 }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    for (const char *name : {"plain", "loading", "disabled", "icon"}) {
        scene.click(scene.item(QString::fromLatin1(name)));
    }
    EXPECT_EQ(scene.root()->property("clicks").toInt(), 1);

    QQuickItem *loading = scene.item(QStringLiteral("loading"));
    // The loading button never had enabled set to false, so this shows that effectiveEnabled takes
    // isLoading into account too.
    EXPECT_EQ(loading->property("effectiveEnabled").toBool(), false);
    EXPECT_EQ(scene.item(QStringLiteral("icon"))->opacity(), 0.4);
    EXPECT_EQ(scene.item(QStringLiteral("plain"))->height(), 40);
}

// Qt refuses to take a control out of the Tab chain while it holds the
// keyboard, and says so on the terminal: a button pressed from the keyboard
// that starts loading keeps its place until the keyboard moves on.
TEST_F(KitControls, AFocusedButtonThatStartsLoadingLeavesTheTabChainOnlyOnceTheKeyboardMovesOn)
{
    // The middle button turns itself to loading inside its own click handler, so the change
    // happens while it still holds the keyboard.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Item {
            WebButton { objectName: "before"; y: 0; title: "Before" }
            WebButton { objectName: "submit"; y: 50; title: "Sign in"; onClicked: isLoading = true }
            WebButton { objectName: "after"; y: 100; title: "After" }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture and both
    // variables must be static. The list keeps its content when the test is repeated in one
    // process, hence the clear.
    static QStringList warnings;
    warnings.clear();
    // Assigned in a separate statement because a static initialiser would run only once, while the
    // handler has to be installed anew on each run.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        // Only warnings are collected, but messages of all types are passed on, so the terminal
        // output stays as it was.
        if (type == QtWarningMsg) {
            warnings.append(message);
        }
        previous(type, context, message);
    });
    QQuickItem *submit = scene.item(QStringLiteral("submit"));
    scene.item(QStringLiteral("before"))->forceActiveFocus();
    scene.pressKey(Qt::Key_Tab);
    ASSERT_TRUE(submit->hasActiveFocus());
    // Space clicks the focused button, whose handler sets isLoading. Settling before the handler
    // is put back lets warnings that come with the following updates be counted too.
    scene.pressKey(Qt::Key_Space);
    scene.settle();
    // Collection ends here, so the warnings cover the focus change and the press but not the Tab
    // moves below.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(submit->property("isLoading").toBool());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();

    // The loading button still holds focus, and Tab must find the way on from it. Once focus is on
    // "after", going back passes over "submit" and lands on "before".
    scene.pressKey(Qt::Key_Tab);
    EXPECT_TRUE(scene.item(QStringLiteral("after"))->hasActiveFocus());
    scene.pressKey(Qt::Key_Backtab);
    EXPECT_TRUE(scene.item(QStringLiteral("before"))->hasActiveFocus()) << "a loading button is no stop for Tab";
}

TEST_F(KitControls, ButtonHugsItsTitleOrFillsItsColumn)
{
    // The layout is as wide as the window, 300, so a button that fills its column has an exact
    // expected width.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Layouts
        import Plendix.Kit
        ColumnLayout {
            width: 300
            WebButton { objectName: "filling"; title: "Sign in"; fillsWidth: true }
            WebButton { objectName: "hugging"; title: "Sign in" }
        }
    )"),
                   {300, 200});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *filling = scene.item(QStringLiteral("filling"));
    QQuickItem *hugging = scene.item(QStringLiteral("hugging"));
    EXPECT_EQ(filling->width(), 300);
    EXPECT_EQ(filling->height(), 40);
    // The hugging button's width depends on the font that is found, so it is held between bounds
    // instead of being matched to one number.
    EXPECT_LT(hugging->width(), 300);
    EXPECT_GT(hugging->width(), 32);
}

TEST_F(KitControls, FieldRingIsRedWithAnErrorWhateverTheFocus)
{
    // Neither field asks for focus, so the first checks see both at rest: one has only a helper
    // text, the other an error.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Column {
            spacing: 10
            WebInput { objectName: "plain"; width: 300; placeholder: "E-mail"; helperText: "We never share it" }
            WebInput { objectName: "failing"; width: 300; placeholder: "Password"; errorText: "Too short" }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *plain = scene.item(QStringLiteral("plain"));
    QQuickItem *failing = scene.item(QStringLiteral("failing"));
    const QQuickItem *plainRing = plain->findChild<QQuickItem *>(QStringLiteral("ring"));
    const QQuickItem *failingRing = failing->findChild<QQuickItem *>(QStringLiteral("ring"));

    EXPECT_EQ(ringWidth(plainRing), 0);
    EXPECT_EQ(ringColour(failingRing), QColor(QStringLiteral("#FF5A67")));
    EXPECT_EQ(ringWidth(failingRing), 2);

    // The click is aimed at the ring item, yet the field must report focus. Unlike a button, whose
    // ring a click hides, a field shows its ring after a click.
    scene.click(plainRing);
    ASSERT_TRUE(plain->property("isFocused").toBool());
    EXPECT_EQ(ringColour(plainRing), QColor(QStringLiteral("#6E7CFF"))) << "a click focuses and shows the ring too";
    EXPECT_EQ(ringWidth(plainRing), 2);
    EXPECT_EQ(ringColour(failingRing), QColor(QStringLiteral("#FF5A67")));

    // Focus moves to the other field: the plain ring goes away, while the failing one stays red
    // instead of taking the focus colour.
    scene.click(failingRing);
    EXPECT_EQ(ringWidth(plainRing), 0);
    EXPECT_EQ(ringColour(failingRing), QColor(QStringLiteral("#FF5A67")));

    const QQuickItem *message = failing->findChild<QQuickItem *>(QStringLiteral("message"));
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("Too short"));
}

TEST_F(KitControls, ReturnSubmitsOnce)
{
    // The field is the root itself. The handler copies the text at the moment of submission, so
    // lastText shows what a receiver of the signal would read.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        WebInput {
            property int submissions: 0
            property string lastText
            focusedOnAppear: true
            placeholder: "Room name"
            onSubmitted: { submissions++; lastText = text }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *field = scene.root();
    scene.settle();
    ASSERT_TRUE(field->property("isFocused").toBool()) << "focused on appearing, without a click";

    // Keys go to whatever holds the focus, which is why the focus check above must stop the test.
    // No Shift is sent, so the letters arrive in lower case.
    for (const Qt::Key key : {Qt::Key_N, Qt::Key_O, Qt::Key_R, Qt::Key_T, Qt::Key_H}) {
        scene.pressKey(key);
    }
    scene.pressKey(Qt::Key_Return);
    EXPECT_EQ(field->property("submissions").toInt(), 1);
    EXPECT_EQ(field->property("lastText").toString(), QStringLiteral("north"));
}

TEST_F(KitControls, EmojiAreDrawnInColour)
{
    // The bundled fonts are registered before the scene is built, because the text asks for the
    // family by name as soon as it is created.
    ASSERT_TRUE(PlendixFont::registerBundledFonts(PlendixFont::bundledFontsFolder).contains(QStringLiteral("Geist")));
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Rectangle {
            color: Tokens.bg
            Text { objectName: "emoji"; x: 10; y: 10; text: "\u2764\uFE0F \uD83D\uDE02"; font: Tokens.font("Geist", 40, Font.Normal) }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    const QQuickItem *emoji = scene.item(QStringLiteral("emoji"));
    // Cuts the text's rectangle out of the window image. Scene units and image pixels are treated
    // as the same, which holds at a device pixel ratio of 1.
    const QImage shown = scene.window().grabWindow().copy(emoji->mapRectToScene(emoji->boundingRect()).toRect());
    // The picture is for people to look at. The result of save is not checked, so a folder that
    // cannot be written does not fail the test.
    shown.save(QStringLiteral(PLENDIX_SCREENS_DIR "/emoji.png"));
    int red = 0;
    int yellow = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            // The two ranges cannot overlap, as green is below 90 in one and above 160 in the
            // other. A pixel of 220, 50, 60 counts as red, one of 250, 200, 60 as yellow, and
            // white as neither because of its blue.
            red += pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90 ? 1 : 0;
            yellow += pixel.red() > 200 && pixel.green() > 160 && pixel.blue() < 90 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 50) << "a red heart, not an outline";
    EXPECT_GT(yellow, 50) << "a yellow face";
}

// A wait drawn with plain items: ten dots on a ring, filled in turn from the
// top clockwise and then emptied the same way, each emptied dot outlined.
TEST_F(KitControls, BusySpinnerFillsItsDotsInTurnThenEmptiesThem)
{
    // With running off and a fixed step the picture stands still, so it can be probed dot by dot.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Rectangle {
            color: Tokens.bg
            BusySpinner { objectName: "spinner"; x: 10; y: 10; running: false; step: 4 }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *spinner = scene.item(QStringLiteral("spinner"));
    EXPECT_EQ(spinner->size(), QSizeF(36, 36));
    const QPointF centre = spinner->mapToScene({18, 18});
    // Dot 0 is at the top and the index grows clockwise; y grows downwards, hence the minus before
    // the cosine. With the centre at (28, 28), dot 0 is probed at (28, 13) and dot 5 at (28, 43).
    const auto dotCentre = [&centre](int index) {
        const double angle = 2 * M_PI * index / 10;
        return QPointF(centre.x() + 15 * std::sin(angle), centre.y() - 15 * std::cos(angle)).toPoint();
    };
    const QColor faint(QStringLiteral("#353637"));
    // Grabs the window once per call and probes ten dot centres in that image. A dot counts as
    // filled when red and blue are each less than 8 away from the faint colour, so red from 46 to
    // 60 passes. An outlined dot shows the background at its centre and fails.
    const auto filledDots = [&] {
        const QImage shown = scene.window().grabWindow();
        QList<int> filled;
        for (int index = 0; index < 10; ++index) {
            const QColor pixel = shown.pixelColor(dotCentre(index));
            if (std::abs(pixel.red() - faint.red()) < 8 && std::abs(pixel.blue() - faint.blue()) < 8) {
                filled.append(index);
            }
        }
        return filled;
    };
    // Step 4 means dots 0 to 4 are filled, one more than the step number. From 10 on the same
    // count empties them: step 14 has emptied dots 0 to 4 and leaves 5 to 9.
    EXPECT_EQ(filledDots(), QList<int>({0, 1, 2, 3, 4})) << "filling, from the top clockwise";
    scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/busy-spinner.png"));
    spinner->setProperty("step", 14);
    EXPECT_EQ(filledDots(), QList<int>({5, 6, 7, 8, 9})) << "emptying in the same order";

    spinner->setProperty("running", true);
    // Returns as soon as the step differs from 14, so the five seconds are spent only when the
    // spinner does not move.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spinner->property("step").toInt() != 14; }, 5000)) << "it turns";
    spinner->setProperty("running", false);
    // Read after the stop, so a step made just before it is not mistaken for movement during the
    // wait.
    const int stoppedAt = spinner->property("step").toInt();
    QTest::qWait(300);
    EXPECT_EQ(spinner->property("step").toInt(), stoppedAt) << "and rests when told";
}

TEST_F(KitControls, BoundTextsFollowTheLanguage)
{
    // Declared before the scene and therefore destroyed after it, so the bindings never outlive
    // the strings they came from.
    Localization localization(AppLanguage::de);
    ViewLocalization::shared()->follow(&localization);
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Item {
            property string working: Localization.text("kit.working")
            property string pages: Localization.format("kit.pageOfPages", [2, 5])
            WebButton { objectName: "busy"; title: "Save"; isLoading: true }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    EXPECT_EQ(scene.root()->property("working").toString(), QStringLiteral("Wird bearbeitet"));
    EXPECT_EQ(scene.root()->property("pages").toString(), QStringLiteral("2 / 5"));

    // Only the language is switched; the QML is not loaded again. The new text can appear only if
    // the binding ran once more by itself.
    localization.use(AppLanguage::en);
    EXPECT_EQ(scene.root()->property("working").toString(), QStringLiteral("Working"));
    // The shared object was given a pointer to a local variable, so it must let go before this
    // function returns.
    ViewLocalization::shared()->follow(nullptr);
}

} // namespace
