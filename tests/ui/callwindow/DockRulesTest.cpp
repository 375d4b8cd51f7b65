/*
 * Checks the rules behind the call dock: what a device menu lists and ticks, which icon, label,
 * flags and badge a button gets for a given state, and what the menu of own screen shares offers.
 * The tests build a state or a list by hand, pass it to a static function and compare the result,
 * with no call running. Menus are compared as text through outline(), so a wrong tick or separator
 * can be read straight from the failure. What an entry does is checked by running its action
 * against callbacks that only record what they were given.
 */
#include "call/DeviceKind.h"
#include "foundation/Localization.h"
#include "support/English.h"
#include "support/QtPrinters.h"
#include "ui/callwindow/CallDockModel.h"
#include "ui/callwindow/DeviceMenus.h"
#include "ui/callwindow/MenuPrinters.h"

#include <gtest/gtest.h>

// GoogleTest finds this through argument-dependent lookup and then prints the fields of a control
// instead of its raw bytes. It has to stay outside the anonymous namespace below, where that
// lookup would not find it.
void PrintTo(const CallDockModel::Control &control, std::ostream *out)
{
    *out << "{" << control.icon.toStdString() << " | " << control.label.toStdString()
         << (control.isActive ? " active" : "") << (control.isDanger ? " danger" : "")
         << (control.isDisabled ? " disabled" : "") << " badge " << control.badge.toStdString() << "}";
}

namespace {

using Control = CallDockModel::Control;
using State = CallDockModel::State;

// Built-in is flagged as the system's own device, to show that this flag alone never earns it a
// tick. The tests rely on this order when they pick entries by index.
const QList<DeviceOption> kMicrophones {{QStringLiteral("usb-1"), QStringLiteral("USB Mic"), false},
                                        {QStringLiteral("builtin"), QStringLiteral("Built-in"), true}};

// Records what the entries hand back, in the order they are run: device choices with their kind,
// and settings tabs by name. A choice without an id comes from the default entry.
struct Chosen
{
    QList<std::pair<DeviceKind, std::optional<QString>>> selections;
    QStringList tabs;

    // The callbacks hold a pointer to this object, so it must outlive, and stay in place for,
    // every menu whose actions are run.
    DeviceMenus::Actions actions()
    {
        return {[this](DeviceKind kind, std::optional<QString> id) {
                    selections.append({kind, id});
                },
                [this](const QString &tab) { tabs.append(tab); }};
    }
};

// Fixes the device kind, the titles and the tab name, so that the cases differ only in the options
// and the saved id.
QList<PlendixMenuItem> microphoneItems(const QList<DeviceOption> &options, const std::optional<QString> &selected,
                                       Chosen &chosen)
{
    return DeviceMenus::deviceItems(DeviceKind::microphone, options, selected, QStringLiteral("Default"),
                                    QStringLiteral("Settings"), QStringLiteral("devices"), chosen.actions());
}

TEST(DeviceMenus, TicksOnlyTheSavedChoiceByItsExactId)
{
    struct Case
    {
        const char *what;
        QList<DeviceOption> options;
        std::optional<QString> selected;
        QStringList menu;
    };
    // The saved id alone decides the tick. A saved id that matches no option does not fall back to
    // ticking Default, so the menu doesn't show a choice that was not saved. With no devices the
    // section between the two separators is empty, which leaves them side by side.
    const QList<Case> cases {
        {"following the system: only the default entry, the system's own device is not ticked",
         kMicrophones,
         std::nullopt,
         {"✓ Default", "—", "  USB Mic", "  Built-in", "—", "  Settings"}},
        {"a saved device that is offered",
         kMicrophones,
         QStringLiteral("usb-1"),
         {"  Default", "—", "✓ USB Mic", "  Built-in", "—", "  Settings"}},
        {"a saved device that was unplugged ticks nothing",
         kMicrophones,
         QStringLiteral("gone"),
         {"  Default", "—", "  USB Mic", "  Built-in", "—", "  Settings"}},
        {"ids match exactly, not by case",
         kMicrophones,
         QStringLiteral("USB-1"),
         {"  Default", "—", "  USB Mic", "  Built-in", "—", "  Settings"}},
        {"no devices", {}, std::nullopt, {"✓ Default", "—", "—", "  Settings"}},
    };
    for (const Case &test : cases) {
        Chosen chosen;
        EXPECT_EQ(outline(microphoneItems(test.options, test.selected, chosen)), test.menu) << test.what;
    }
}

TEST(DeviceMenus, EntriesPassTheirDeviceOrNoneAndTheSettingsTab)
{
    Chosen chosen;
    const QList<PlendixMenuItem> items = microphoneItems(kMicrophones, QStringLiteral("usb-1"), chosen);
    // Separators count in the index: 0 is Default, 2 and 3 are the microphones and 5 is Settings.
    items.at(0).action();
    items.at(3).action();
    items.at(5).action();
    using Selection = std::pair<DeviceKind, std::optional<QString>>;
    // Default passes no id, not the id of the device the system uses now. Built-in picked by hand
    // does pass its id, so the two choices stay distinct although both may lead to the same
    // microphone.
    EXPECT_EQ(chosen.selections,
              (QList<Selection> {{DeviceKind::microphone, std::nullopt},
                                 {DeviceKind::microphone, QStringLiteral("builtin")}}));
    EXPECT_EQ(chosen.tabs, QStringList {"devices"});
    for (const PlendixMenuItem &item : items) {
        EXPECT_TRUE(item.isEnabled);
        EXPECT_FALSE(item.isDestructive);
    }
}

// The default arguments describe a plain button, so an expectation spells out only what differs.
// The flags run active, danger, disabled: "true, false, true" is a button that is active and
// disabled.
Control control(const char *icon, const char *label, bool isActive = false, bool isDanger = false,
                bool isDisabled = false, const char *badge = "")
{
    return {QString::fromUtf8(icon), QString::fromUtf8(label), isActive, isDanger, isDisabled,
            QString::fromUtf8(badge)};
}

TEST(CallDockControls, EachControlNamesWhatAPressDoesNow)
{
    // A default state has everything off. Microphone and camera are then marked as danger, while
    // the other controls that are off stay plain.
    const State off;
    const auto offControls = CallDockModel::controls(off, english());
    EXPECT_EQ(offControls.microphone, control("micOff", "Unmute microphone", false, true));
    EXPECT_EQ(offControls.camera, control("camOff", "Turn camera on", false, true));
    EXPECT_EQ(offControls.hand, control("hand", "Raise hand"));
    EXPECT_EQ(offControls.draw, control("draw", "Draw on the shared screen"));
    EXPECT_EQ(offControls.record, control("record", "Start recording"));
    EXPECT_EQ(offControls.lock, control("lockOpen", "Lock room"));

    // Active is not simply "on": a running microphone or camera looks plain, whereas a raised
    // hand, drawing, recording and a locked room are active. The two "changing" flags disable
    // their buttons while the labels go on naming the reverse action.
    State on;
    on.isMicrophoneEnabled = true;
    on.isCameraEnabled = true;
    on.isHandRaised = true;
    on.isDrawingEnabled = true;
    on.isRecording = true;
    on.isChangingRecording = true;
    on.isCallLocked = true;
    on.isChangingLock = true;
    const auto onControls = CallDockModel::controls(on, english());
    EXPECT_EQ(onControls.microphone, control("mic", "Mute microphone"));
    EXPECT_EQ(onControls.camera, control("cam", "Turn camera off"));
    EXPECT_EQ(onControls.hand, control("hand", "Lower hand", true));
    EXPECT_EQ(onControls.draw, control("draw", "Stop drawing", true));
    EXPECT_EQ(onControls.record, control("record", "Stop recording", true, false, true));
    EXPECT_EQ(onControls.lock, control("lock", "Unlock room", true, false, true));
}

TEST(CallDockControls, TheChatBadgeStopsAt99ButTheLabelCountsAll)
{
    struct Case
    {
        int unread;
        const char *label;
        const char *badge;
    };
    // The badge is capped without a plus sign, so 150 unread shows "99", and only the label tells
    // the true count. Zero gives an empty badge and a label with no number.
    for (const Case &test : {Case {0, "Chat", ""}, Case {1, "Chat, 1 unread", "1"}, Case {7, "Chat, 7 unread", "7"},
                             Case {99, "Chat, 99 unread", "99"}, Case {150, "Chat, 150 unread", "99"}}) {
        State state;
        state.unreadCount = test.unread;
        EXPECT_EQ(CallDockModel::controls(state, english()).chat,
                  control("chat", test.label, false, false, false, test.badge))
            << test.unread;
    }
}

TEST(CallDockControls, TheShareControlCountsOwnSharesAndStopsAtThree)
{
    struct Case
    {
        int local;
        int published;
        Control share;
    };
    // The two counts do different work. The local count sets the label, the active look and, from
    // two on, the badge. The published count sets the limit, so with 0 local and 3 published the
    // button is disabled but still reads "Share screen".
    const QList<Case> cases {
        {0, 0, control("screenShare", "Share screen")},
        {0, 3, control("screenShare", "Share screen", false, false, true)},
        {1, 1, control("screenShare", "Your screen shares", true)},
        {2, 2, control("screenShare", "Your screen shares", true, false, false, "2")},
    };
    for (const Case &test : cases) {
        State state;
        state.localShareCount = test.local;
        state.publishedCount = test.published;
        EXPECT_EQ(CallDockModel::controls(state, english()).screenShare, test.share) << test.local;
    }
}

ScreenShare share(const char *id, const char *label)
{
    ScreenShare made;
    made.id = QString::fromUtf8(id);
    made.label = QString::fromUtf8(label);
    return made;
}

TEST(CallDockShareMenu, ListsOwnLiveSharesInTheCallsOrder)
{
    // The call's list sets the order and the ids only filter it, so {"d", "b"} comes out as b, d.
    // "starting" is not in the call's list and is left out, as are the shares of others.
    const QList<ScreenShare> inCall {share("a", "Bo's"), share("b", ""), share("c", "Slides"), share("d", "")};
    const QList<ScreenShare> own = CallDockModel::localShares(inCall, {"d", "b", "starting"});
    ASSERT_EQ(own.size(), 2);
    EXPECT_EQ(own.at(0).id, "b");
    EXPECT_EQ(own.at(1).id, "d");

    QStringList stopped;
    int anotherCount = 0;
    int stopAllCount = 0;
    // A share without a label is named by its place in the whole list, counted from 1: "y" is the
    // first unnamed share but stands second, so it becomes "Screen 2".
    const QList<PlendixMenuItem> menu = CallDockModel::shareMenuItems(
        {share("x", "Slides"), share("y", "")}, 2, english(),
        {[&](const QString &id) { stopped.append(id); }, [&] { ++anotherCount; }, [&] { ++stopAllCount; }});
    EXPECT_EQ(outline(menu),
              (QStringList {"  Stop sharing Slides", "  Stop sharing Screen 2", "—", "  Share another screen…",
                            "! Stop all sharing"}));
    // Index 2 is the separator, so sharing another screen is 3 and stopping all is 4. Stopping one
    // share passes its id, not its title, which need not be unique.
    menu.at(1).action();
    menu.at(3).action();
    menu.at(4).action();
    EXPECT_EQ(stopped, QStringList {"y"});
    EXPECT_EQ(anotherCount, 1);
    EXPECT_EQ(stopAllCount, 1);

    // The limit follows the published count given here, not the length of the list: one listed
    // share with a count of 3 already disables sharing another. The callbacks may stay empty
    // because no action is run.
    const QList<PlendixMenuItem> full = CallDockModel::shareMenuItems({share("x", "")}, 3, english(), {});
    EXPECT_EQ(outline(full),
              (QStringList {"  Stop sharing Screen 1", "—", "(disabled) Share another screen…", "! Stop all sharing"}));
}

} // namespace
