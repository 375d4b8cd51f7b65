/*
 * Tests the texts of the shortcut list and the application menu behind the same keys. The menu
 * takes four callbacks in the order settings, shortcuts, escape and quit, and runs them through
 * perform or through keys pressed in an attached window. The callbacks append a word to a list, so
 * a test sees both which ones ran and in what order.
 */
#include "ui/settingswindow/AppMenu.h"
#include "ui/settingswindow/ShortcutSheetModel.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(ShortcutSheet, TheSpokenLabelSaysTheKeysWhereTheyWorkAndWhyNot)
{
    const struct
    {
        ShortcutEntry entry;
        QString label;
    } cases[] = {
        {{QUuid::createUuid(), "This list", "Ctrl+/", false, std::nullopt}, "This list, Ctrl+/"},
        {{QUuid::createUuid(), "Toggle camera", "Ctrl+Shift+V", true, std::nullopt},
         "Toggle camera, Ctrl+Shift+V, works from any app"},
        {{QUuid::createUuid(), "Push to talk", "Alt+Space (hold)", true, QStringLiteral("Off by default.")},
         "Push to talk, Alt+Space (hold), works from any app, Off by default."},
    };
    // Parts that do not apply leave no stray comma: a local shortcut without a reason gives just
    // "This list, Ctrl+/".
    for (const auto &c : cases) {
        EXPECT_EQ(ShortcutSheetModel::accessibleLabel(c.entry), c.label);
    }
    // Rows keep the order given here, so row 0 has a reason and row 1 has none, which must read as
    // an empty string.
    ShortcutSheetModel model({cases[2].entry, cases[0].entry});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0), ShortcutSheetModel::unavailableReasonRole), QStringLiteral("Off by default."));
    EXPECT_EQ(model.data(model.index(1), ShortcutSheetModel::unavailableReasonRole), QString());
    EXPECT_EQ(model.data(model.index(1), ShortcutSheetModel::isGlobalRole), false);
}

TEST(AppMenu, EachCommandRunsItsOwnCallbackAndAMissingOneDoesNothing)
{
    QStringList ran;
    // The empty braces leave the escape callback unset; performing its command must add nothing to
    // the list.
    AppMenu menu({[&] { ran << "settings"; }, [&] { ran << "shortcuts"; }, {}, [&] { ran << "quit"; }});
    for (const AppMenu::Item &item : AppMenu::items()) {
        menu.perform(item.command);
    }
    EXPECT_EQ(ran, (QStringList {"settings", "shortcuts", "quit"}));
}

TEST(AppMenu, TheKeysAreThoseTheShortcutWindowLists)
{
    QStringList keys;
    for (const AppMenu::Item &item : AppMenu::items()) {
        // PortableText keeps the comparison independent of the platform's own key names.
        keys << item.title + " " + item.keys.toString(QKeySequence::PortableText);
    }
    EXPECT_EQ(keys,
              (QStringList {"Settings… Ctrl+,", "Keyboard Shortcuts Ctrl+/", "Close the top-most panel Esc",
                            "Quit Plendix Ctrl+Q"}));
}

// Shows the window with an empty root and gives it the keyboard.
void activate(QQuickView &window)
{
    // A window that already has content was shown by an earlier call and only needs to be
    // activated again.
    if (!window.contentItem()->childItems().isEmpty()) {
        window.requestActivate();
    } else {
        // The content item is the parent, so the root is deleted along with the window.
        auto *root = new QQuickItem(window.contentItem());
        root->setSize({200, 100});
        window.resize(200, 100);
        window.show();
        window.requestActivate();
    }
    // Keys sent before the window is active might not trigger its shortcuts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(AppMenu, TheKeysActWhenPressedInTheWindowThatHasTheKeyboard)
{
    QStringList ran;
    AppMenu menu(
        {[&] { ran << "settings"; }, [&] { ran << "shortcuts"; }, [&] { ran << "escape"; }, [&] { ran << "quit"; }});
    QQuickView main;
    QQuickView settings;
    // The main window is attached without handlers of its own, so Escape and Ctrl+W run nothing
    // there; the settings window brings its own for both.
    menu.attach(&main);
    menu.attach(&settings, {[&] { ran << "settings: escape"; }, [&] { ran << "settings: close"; }});

    const auto press = [](QQuickView &window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(&window, key, modifiers);
    };
    activate(main);
    press(main, Qt::Key_Comma, Qt::ControlModifier);
    press(main, Qt::Key_Slash, Qt::ControlModifier);
    press(main, Qt::Key_Escape, Qt::NoModifier);
    press(main, Qt::Key_W, Qt::ControlModifier);
    press(main, Qt::Key_Q, Qt::ControlModifier);
    // Five presses give three entries, because Escape and Ctrl+W add none.
    EXPECT_EQ(ran, (QStringList {"settings", "shortcuts", "quit"})) << "Escape is the main window's dialogs' own";

    ran.clear();
    activate(settings);
    press(settings, Qt::Key_Escape, Qt::NoModifier);
    press(settings, Qt::Key_W, Qt::ControlModifier);
    press(settings, Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(ran, (QStringList {"settings: escape", "settings: close", "shortcuts"}));
}

} // namespace
