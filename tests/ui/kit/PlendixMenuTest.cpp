/*
 * Exercises PlendixMenuHost through the QMenu it builds from a list of PlendixMenuItem values:
 * tags and dispatch, rebuilding, colours, titles, slider rows and lifetime. The helpers make items
 * and find the resulting actions by their text anywhere in the menu tree. Closures given to the
 * host write to locals of the test, captured by reference, and the expectations read those after
 * an action is triggered or a tag is run. Tests that look at drawn pixels pop the menu up and wait
 * for its exposure first.
 */
#include "ui/kit/PlendixMenu.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

PlendixMenuItem command(const QString &title, std::function<void()> action, bool enabled = true,
                        bool destructive = false)
{
    PlendixMenuItem item;
    item.title = title;
    item.action = std::move(action);
    item.isEnabled = enabled;
    item.isDestructive = destructive;
    return item;
}

// The other fields keep their defaults; callers then fill in what the kind uses, such as items for
// a submenu or slider for a slider row.
PlendixMenuItem ofKind(PlendixMenuItem::Kind kind, const QString &title = {})
{
    PlendixMenuItem item;
    item.kind = kind;
    item.title = title;
    return item;
}

// Every action of the menu tree, depth first, with the menu it sits in.
QList<QAction *> actionsOf(QMenu *menu)
{
    QList<QAction *> all;
    for (QAction *action : menu->actions()) {
        all.append(action);
        if (action->menu()) {
            all.append(actionsOf(action->menu()));
        }
    }
    return all;
}

// Compares the stored text exactly, so an ampersand has to be given doubled. The first match in
// depth-first order wins, and the result is null when no entry has the title.
QAction *titled(QMenu *menu, const QString &title)
{
    for (QAction *action : actionsOf(menu)) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

TEST(PlendixMenuHost, TagsCommandsDepthFirstAndDispatchesByTag)
{
    QStringList ran;
    PlendixMenuItem submenu = ofKind(PlendixMenuItem::Kind::submenu, QStringLiteral("More"));
    submenu.items = {command(QStringLiteral("Nested"), [&] { ran << QStringLiteral("nested"); })};
    PlendixMenuItem slider = ofKind(PlendixMenuItem::Kind::slider);
    // The slider has no title. Its accessibility label becomes the text of its action, which is
    // how the lookup below finds it as "Volume".
    slider.slider.accessibilityLabel = QStringLiteral("Volume");
    PlendixMenuItem toggle = ofKind(PlendixMenuItem::Kind::toggle, QStringLiteral("Mirror"));
    toggle.isOn = true;
    toggle.action = [&] { ran << QStringLiteral("toggle"); };

    PlendixMenuHost host;
    QMenu *menu = host.build({
        ofKind(PlendixMenuItem::Kind::heading, QStringLiteral("Room")),
        command(QStringLiteral("Copy link"), [&] { ran << QStringLiteral("copy"); }),
        ofKind(PlendixMenuItem::Kind::separator),
        submenu,
        toggle,
        slider,
        command(
            QStringLiteral("Locked"), [&] { ran << QStringLiteral("locked"); }, false),
    });
    EXPECT_EQ(menu->minimumWidth(), 220);

    // Tags count from 1 in depth-first order: Copy link is 1, Nested inside the submenu 2, and
    // Mirror after it 3. The heading, the separator and the submenu's own action use up no number,
    // and the last of these reads as 0. A slider and a disabled entry do take one.
    const std::pair<const char *, int> tags[]
        = {{"Copy link", 1}, {"Nested", 2}, {"Mirror", 3}, {"Volume", 4}, {"Locked", 5}, {"More", 0}};
    for (const auto &[title, tag] : tags) {
        QAction *action = titled(menu, QString::fromLatin1(title));
        ASSERT_TRUE(action) << title;
        EXPECT_EQ(action->data().toInt(), tag) << title;
    }
    EXPECT_TRUE(titled(menu, QStringLiteral("Mirror"))->isChecked());
    EXPECT_FALSE(titled(menu, QStringLiteral("Locked"))->isEnabled()) << "disabled entries stay disabled";

    // Triggering an action and calling run() with its tag lead to the same closures. Tag 1 is Copy
    // link; 99 belongs to no entry and must be ignored, so three names are collected in this
    // order.
    titled(menu, QStringLiteral("Nested"))->trigger();
    host.run(1);
    host.run(99);
    titled(menu, QStringLiteral("Mirror"))->trigger();
    EXPECT_EQ(ran, QStringList({QStringLiteral("nested"), QStringLiteral("copy"), QStringLiteral("toggle")}));
}

TEST(PlendixMenuHost, AReopenRestartsTheTagsAndDropsTheOldClosures)
{
    int firstRuns = 0;
    int secondRuns = 0;
    PlendixMenuHost host;
    // A QPointer turns null when its object is destroyed, so it shows whether the second build()
    // has deleted this menu by the time it returns.
    QPointer<QMenu> first = host.build(
        {command(QStringLiteral("A"), [&] { ++firstRuns; }), command(QStringLiteral("B"), [&] { ++firstRuns; })});
    QMenu *second = host.build({command(QStringLiteral("C"), [&] { ++secondRuns; })});
    EXPECT_TRUE(first.isNull()) << "the earlier menu is closed and gone";
    EXPECT_EQ(titled(second, QStringLiteral("C"))->data().toInt(), 1);
    // Tag 2 was B in the first menu and belongs to nothing in the second, so it must run nothing.
    // Tag 1 now has to reach C and not A.
    host.run(2);
    host.run(1);
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
}

// How many pixels of an entry are drawn in the danger colour, as shown.
int redPixels(QMenu *menu, QAction *action)
{
    const QImage image = menu->grab(menu->actionGeometry(action)).toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Ranges instead of one exact colour let the blended edges of letters count too: (230,
            // 130, 140) passes, while white fails because its green is 255.
            count += pixel.red() > 200 && pixel.green() < 140 && pixel.blue() < 150 ? 1 : 0;
        }
    }
    return count;
}

TEST(PlendixMenuHost, DestructiveTitlesAreRedExceptWhileThePointerIsOnThem)
{
    PlendixMenuHost host;
    QMenu *menu = host.build({command(QStringLiteral("Rename"), [] {}),
                              command(
                                  QStringLiteral("Delete"), [] {}, true, true)});
    QAction *rename = titled(menu, QStringLiteral("Rename"));
    QAction *remove = titled(menu, QStringLiteral("Delete"));
    EXPECT_FALSE(host.isDestructive(rename));
    ASSERT_TRUE(host.isDestructive(remove));
    menu->popup({100, 100});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));

    EXPECT_GT(redPixels(menu, remove), 10);
    QTest::mouseMove(menu, menu->actionGeometry(remove).center());
    EXPECT_EQ(menu->activeAction(), remove);
    EXPECT_EQ(redPixels(menu, remove), 0) << "highlighted, the title takes the highlight's text colour";
    // This point is 40 pixels below the menu's bottom edge, so no entry lies under the pointer and
    // the highlight has to go.
    QTest::mouseMove(menu, {menu->width() / 2, menu->height() + 40});
    EXPECT_EQ(menu->activeAction(), nullptr);
    EXPECT_GT(redPixels(menu, remove), 10) << "the pointer left the menu: red again";
    EXPECT_EQ(redPixels(menu, rename), 0);
}

TEST(PlendixMenuHost, MenusAreDarkWithLightIconsAndShowAnAmpersandAsTyped)
{
    PlendixMenuItem share = command(QStringLiteral("Tom & Jerry's screen"), [] {});
    share.systemImage = QStringLiteral("arrow.right");
    PlendixMenuHost host;
    QMenu *menu = host.build({ofKind(PlendixMenuItem::Kind::heading, QStringLiteral("R&D")), share});
    QAction *action = titled(menu, QStringLiteral("Tom && Jerry's screen"));
    ASSERT_NE(action, nullptr) << "the ampersand is doubled, so no letter turns into an accelerator";
    EXPECT_EQ(titled(menu, QStringLiteral("R&&D"))->text(), QStringLiteral("R&&D"));

    menu->popup({100, 100});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QImage shown = menu->grab().toImage();
    // Sampled 4 pixels in from the right edge at mid-height, to read the menu's background and not
    // a letter.
    EXPECT_LT(shown.pixelColor(shown.width() - 4, shown.height() / 2).lightness(), 60) << "a dark menu";

    const QImage icon = action->icon().pixmap(32, 32).toImage();
    int lightest = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            // Only pixels more than half opaque count, since the colour of a nearly transparent
            // one says little about the symbol as seen.
            if (icon.pixelColor(x, y).alpha() > 128) {
                lightest = std::max(lightest, icon.pixelColor(x, y).lightness());
            }
        }
    }
    EXPECT_GT(lightest, 200) << "icons are drawn in the menu's light text colour";
}

// A tab would start the shortcut's column and a line break would spill the
// title over the entries around it; marks that join emoji or set the
// direction stay.
TEST(PlendixMenuHost, TitlesFromPeopleStayOnOneLine)
{
    const QString typed
        = QStringLiteral("Bell\a Tab\tLine\nBreak\r\u2028\u2029👩‍👩‍👧 \u202Eevil\u202C\x7f");
    // Every control character or line separator becomes one space, and spaces are neither merged
    // nor trimmed. The bell and the space after it give two, \r with U+2028 and U+2029 gives
    // three, and the final \x7f leaves one at the end.
    const QString shown = QStringLiteral("Bell  Tab Line Break   👩‍👩‍👧 \u202Eevil\u202C ");
    PlendixMenuItem submenu = ofKind(PlendixMenuItem::Kind::submenu, typed);
    submenu.items = {command(typed, [] {})};
    PlendixMenuItem slider = ofKind(PlendixMenuItem::Kind::slider);
    slider.slider.accessibilityLabel = typed;
    PlendixMenuHost host;
    QMenu *menu = host.build({ofKind(PlendixMenuItem::Kind::heading, typed), command(typed, [] {}), submenu, slider});
    const QList<QAction *> entries = menu->actions();
    ASSERT_EQ(entries.size(), 4);
    for (const QAction *entry : entries) {
        EXPECT_EQ(entry->text(), shown);
    }
    EXPECT_EQ(entries.at(2)->menu()->actions().value(0)->text(), shown);
}

TEST(PlendixMenuHost, SliderRowsSnapReportEveryMoveAndHighlightWithTheirItem)
{
    QList<int> reported;
    PlendixMenuItem entry = ofKind(PlendixMenuItem::Kind::slider);
    entry.slider.label = QStringLiteral("Volume");
    entry.slider.accessibilityLabel = QStringLiteral("Volume of Ada");
    entry.slider.percent = 33;
    entry.slider.valueText = [](int value) { return QStringLiteral("%1 %").arg(value); };
    entry.slider.onChange = [&](int value) { reported << value; };

    PlendixMenuHost host;
    QMenu *menu = host.build({entry, command(QStringLiteral("Mute"), [] {})});
    // Rows are looked up by tag, and the slider is the first entry to take one.
    PlendixMenuSliderRow *row = host.sliderRow(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->readout(), QStringLiteral("33 %")) << "opens unsnapped";
    EXPECT_EQ(row->size(), QSize(220, 46));

    // Moves snap to the nearest multiple of 5: 137 becomes 135, 138 becomes 140 and 3 becomes 5.
    // Each move is reported once, with the snapped value, even though snapping changes the slider
    // again. The opening 33 was left alone and not reported.
    row->slider()->setValue(137);
    row->slider()->setValue(138);
    row->slider()->setValue(3);
    EXPECT_EQ(reported, QList<int>({135, 140, 5}));
    EXPECT_EQ(row->slider()->value(), 5);
    EXPECT_EQ(row->readout(), QStringLiteral("5 %"));
    EXPECT_EQ(row->slider()->accessibleDescription(), row->readout());

    // Emitting the signal by hand needs neither a pointer nor a visible menu. The row's action
    // goes by its accessibility label, not by the shorter label "Volume".
    emit menu->hovered(titled(menu, QStringLiteral("Volume of Ada")));
    EXPECT_TRUE(row->isHighlighted());
    emit menu->hovered(titled(menu, QStringLiteral("Mute")));
    EXPECT_FALSE(row->isHighlighted());
}

TEST(PlendixMenuHost, AnOwnerGoneWhileItsMenuIsOpenClosesItAndRunsNothing)
{
    int runs = 0;
    auto *owner = new QObject;
    // The host is a child of the owner, so deleting the owner deletes the host through Qt's parent
    // ownership, and the open menu with its actions has to go too.
    auto *host = new PlendixMenuHost(owner);
    QPointer<QMenu> menu = host->build({command(QStringLiteral("Join"), [&] { ++runs; })});
    QPointer<QAction> join = titled(menu, QStringLiteral("Join"));
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.data()));

    delete owner;
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(join.isNull()) << "nothing is left to trigger";
    EXPECT_EQ(runs, 0);
}

} // namespace
