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

    const std::pair<const char *, int> tags[]
        = {{"Copy link", 1}, {"Nested", 2}, {"Mirror", 3}, {"Volume", 4}, {"Locked", 5}, {"More", 0}};
    for (const auto &[title, tag] : tags) {
        QAction *action = titled(menu, QString::fromLatin1(title));
        ASSERT_TRUE(action) << title;
        EXPECT_EQ(action->data().toInt(), tag) << title;
    }
    EXPECT_TRUE(titled(menu, QStringLiteral("Mirror"))->isChecked());
    EXPECT_FALSE(titled(menu, QStringLiteral("Locked"))->isEnabled()) << "disabled entries stay disabled";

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
    QPointer<QMenu> first = host.build(
        {command(QStringLiteral("A"), [&] { ++firstRuns; }), command(QStringLiteral("B"), [&] { ++firstRuns; })});
    QMenu *second = host.build({command(QStringLiteral("C"), [&] { ++secondRuns; })});
    EXPECT_TRUE(first.isNull()) << "the earlier menu is closed and gone";
    EXPECT_EQ(titled(second, QStringLiteral("C"))->data().toInt(), 1);
    host.run(2);
    host.run(1);
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
}

TEST(PlendixMenuHost, DestructiveTitlesTurnToTheHighlightColourWhileHighlighted)
{
    PlendixMenuHost host;
    QMenu *menu = host.build({command(QStringLiteral("Rename"), [] {}),
                              command(
                                  QStringLiteral("Delete"), [] {}, true, true)});
    QAction *rename = titled(menu, QStringLiteral("Rename"));
    QAction *remove = titled(menu, QStringLiteral("Delete"));
    EXPECT_FALSE(host.isDestructive(rename));
    ASSERT_TRUE(host.isDestructive(remove));
    EXPECT_EQ(host.titleColour(remove), QColor(QStringLiteral("#FF5A67")));

    emit menu->hovered(remove);
    EXPECT_EQ(host.titleColour(remove), QPalette().color(QPalette::HighlightedText));
    emit menu->hovered(rename);
    EXPECT_EQ(host.titleColour(remove), QColor(QStringLiteral("#FF5A67")));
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
    PlendixMenuSliderRow *row = host.sliderRow(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->readout(), QStringLiteral("33 %")) << "opens unsnapped";
    EXPECT_EQ(row->size(), QSize(220, 46));

    row->slider()->setValue(137);
    row->slider()->setValue(138);
    row->slider()->setValue(3);
    EXPECT_EQ(reported, QList<int>({135, 140, 5}));
    EXPECT_EQ(row->slider()->value(), 5);
    EXPECT_EQ(row->readout(), QStringLiteral("5 %"));
    EXPECT_EQ(row->slider()->accessibleDescription(), row->readout());

    emit menu->hovered(titled(menu, QStringLiteral("Volume of Ada")));
    EXPECT_TRUE(row->isHighlighted());
    emit menu->hovered(titled(menu, QStringLiteral("Mute")));
    EXPECT_FALSE(row->isHighlighted());
}

TEST(PlendixMenuHost, AnOwnerGoneWhileItsMenuIsOpenClosesItAndRunsNothing)
{
    int runs = 0;
    auto *owner = new QObject;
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
