#include "call/CallFixture.h"
#include "platform/hotkeys/XcbHotKeyBackend.h"
#include "shell/GlobalHotKeys.h"
#include "shell/HotKeyActions.h"

#include <QProcess>
#include <QTest>

#include <utility>

namespace {

using Action = GlobalHotKeys::Action;

// Real keys on the X server the test runs under (xvfb-run), pressed by
// xdotool through the XTEST extension, as a person at the keyboard would.
bool type(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Ada in a connected call with the call keys grabbed on the X server.
class HotKeysX11Test : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        ASSERT_TRUE(backend.isConnected()) << "run under xvfb-run";
        ASSERT_TRUE(await(ada().join(roomId)));
        settle();
        actions = std::make_unique<HotKeyActions>(ada());
        keys.onAction = [this](Action action) { actions->perform(action); };
        keys.onHeldAction = [this](Action action, bool isPress) {
            held.append({action, isPress});
            actions->hold(action, isPress);
        };
        keys.setIncludesOptIn(true);
        keys.registerKeys();
        ASSERT_EQ(keys.registrations().size(), 7);
    }

    void TearDown() override
    {
        keys.unregisterKeys();
        actions.reset();
        CallFixture::TearDown();
    }

    XcbHotKeyBackend backend;
    GlobalHotKeys keys {backend};
    std::unique_ptr<HotKeyActions> actions;
    QList<std::pair<Action, bool>> held;
};

TEST_F(HotKeysX11Test, SuperShiftMTogglesTheMicrophone)
{
    ASSERT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
    ASSERT_TRUE(type({"key", "super+shift+m"}));
    EXPECT_TRUE(waitUntil([&] { return !ada().ownMedia()->isMicrophoneEnabled(); }));
    ASSERT_TRUE(type({"key", "super+shift+m"}));
    EXPECT_TRUE(waitUntil([&] { return ada().ownMedia()->isMicrophoneEnabled(); }));
}

TEST_F(HotKeysX11Test, CapsLockDoesNotStopTheKeys)
{
    ASSERT_TRUE(type({"key", "Caps_Lock"}));
    ASSERT_TRUE(type({"key", "super+shift+m"}));
    EXPECT_TRUE(waitUntil([&] { return !ada().ownMedia()->isMicrophoneEnabled(); }));
    ASSERT_TRUE(type({"key", "Caps_Lock"}));
}

TEST_F(HotKeysX11Test, HoldingPushToTalkGivesOnePressAndOneRelease)
{
    // Held for longer than the keyboard's repeat delay, and let go of the
    // modifiers first, as people do.
    ASSERT_TRUE(
        type({"keydown", "super+shift+space", "sleep", "1.5", "keyup", "super", "keyup", "shift", "keyup", "space"}));
    ASSERT_TRUE(waitUntil([&] { return held.size() >= 2; }));
    // Key repeats come from the X server, another process, on its own time:
    // stray ones get a moment to arrive before the count is taken.
    QTest::qWait(300);
    const QList<std::pair<Action, bool>> once {{Action::pushToTalk, true}, {Action::pushToTalk, false}};
    EXPECT_EQ(held, once);
    EXPECT_TRUE(waitUntil([&] { return !ada().ownMedia()->isMicrophoneEnabled(); }));
}

// Two clients on one desktop: the keys are the first's while it is in its
// call, and become the second's, in the call it is already in, once the first
// lets them go.
TEST_F(HotKeysX11Test, KeysAnotherClientHeldAreTakenOnceItLetsThemGo)
{
    keys.unregisterKeys();
    XcbHotKeyBackend first;
    ASSERT_TRUE(first.isConnected());
    for (const GlobalHotKeys::Combination &entry : GlobalHotKeys::combinations()) {
        ASSERT_EQ(first.grab({GlobalHotKeys::kSignature, quint32(entry.action), entry.key, entry.modifiers}), 0)
            << entry.keyText;
    }
    keys.registerKeys();
    ASSERT_TRUE(keys.registrations().isEmpty());
    ASSERT_EQ(keys.heldElsewhere().size(), 7);

    for (const GlobalHotKeys::Combination &entry : GlobalHotKeys::combinations()) {
        first.release(GlobalHotKeys::kSignature, quint32(entry.action));
    }
    EXPECT_TRUE(waitUntil([&] { return keys.registrations().size() == 7; }));
    EXPECT_TRUE(keys.heldElsewhere().isEmpty());
    bool left = false;
    actions->leaveCall = [&left] { left = true; };
    ASSERT_TRUE(type({"key", "super+shift+l"}));
    EXPECT_TRUE(waitUntil([&] { return left; }));
}

} // namespace
