/*
 * Checks how GlobalHotKeys grabs, releases and reports its key combinations. The fixture feeds its
 * callbacks into one record and gives it a backend double and a manual clock, so a test fires key
 * events or advances time and then reads the record, the backend's held list and the log. Refusals
 * are set in the backend by hot-key id before a registration or a retry, because a grab reads them
 * at that moment. The tests without the fixture run the XCB backend with no connection, and
 * compare the shortcut list and the translated hints with the registered key texts.
 */
#include "shell/GlobalHotKeys.h"
#include "foundation/Localization.h"
#include "platform/hotkeys/XcbHotKeyBackend.h"
#include "shell/HotKeyBackendDouble.h"
#include "shell/ShortcutList.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <utility>

namespace {

using Action = GlobalHotKeys::Action;
constexpr quint32 kSignature = GlobalHotKeys::kSignature;

// What the callbacks delivered, in order of arrival. Plain presses and the two edges of a held key
// go to separate lists, so a test can show that an event reached one callback and not the other.
struct Heard
{
    QList<Action> actions;
    QList<std::pair<Action, bool>> held;
};

class GlobalHotKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keys.onAction = [this](Action action) { heard.actions.append(action); };
        keys.onHeldAction = [this](Action action, bool isPress) { heard.held.append({action, isPress}); };
    }

    // One try of the keys another program holds.
    void passRetryInterval()
    {
        // Advancing by the whole interval wakes the waiting try, and running the loop until idle
        // lets it finish before the caller looks at the backend. A failed assertion here ends only
        // this helper, not the test that called it.
        clock.advance(GlobalHotKeys::kRetryInterval);
        ASSERT_TRUE(runUntilIdle());
    }

    // Declared before the keys that use it: members are destroyed in reverse order, so the backend
    // is still there when the keys let their grabs go.
    HotKeyBackendDouble backend;
    // Outlives the hot keys, whose tries wait on it.
    ManualClock clock;
    // The manual clock's sleep replaces real waiting, so a retry comes due only when a test
    // advances the clock.
    GlobalHotKeys keys {backend, nullptr, clock.clock().sleep};
    Heard heard;
    // take() hands over the lines logged since the last take, so an empty result later in a test
    // means that nothing new was logged.
    LogCapture log {Log::Category::app};
};

TEST_F(GlobalHotKeysTest, RegistersEachCombinationOnceAndPushToTalkOnlyWhenOptedIn)
{
    keys.registerKeys();
    keys.registerKeys();
    // Six and not twelve: the second call finds the keys registered and asks for nothing. Push to
    // talk is the seventh combination and stays out until it is opted in.
    EXPECT_EQ(backend.grabCalls, 6);
    EXPECT_EQ(keys.registrations().size(), 6);
    EXPECT_FALSE(backend.isHeld(quint32(Action::pushToTalk)));
    for (const HotKeyCombination &combination : std::as_const(backend.held)) {
        EXPECT_EQ(combination.signature, kSignature);
        EXPECT_EQ(combination.modifiers, HotKeyCombination::super | HotKeyCombination::shift);
    }

    keys.setIncludesOptIn(true);
    keys.registerKeys();
    EXPECT_FALSE(backend.isHeld(quint32(Action::pushToTalk))) << "the choice waits for the next registration";

    // A changed choice takes effect only through a full unregister and a new registration, which
    // brings the count from 6 to 7.
    keys.unregisterKeys();
    EXPECT_TRUE(backend.held.isEmpty());
    keys.registerKeys();
    EXPECT_TRUE(backend.isHeld(quint32(Action::pushToTalk)));
    EXPECT_EQ(keys.registrations().size(), 7);
}

TEST_F(GlobalHotKeysTest, UnregisteringNothingAsksTheSystemNothing)
{
    keys.unregisterKeys();
    EXPECT_EQ(backend.releaseCalls, 0);
    EXPECT_TRUE(keys.registrations().isEmpty());
}

TEST_F(GlobalHotKeysTest, ARefusedCombinationIsLoggedOnceAndTheOthersStillWork)
{
    // Only the grab with this id is refused. The log line below prints kHeldElsewhere as status 10
    // and puts the reason in words.
    backend.refused.insert(quint32(Action::toggleScreenShare), HotKeyBackend::kHeldElsewhere);
    keys.registerKeys();
    EXPECT_EQ(log.take(), QStringList {"hotkey Super+Shift+S unavailable: another program holds it (status 10)"});
    EXPECT_EQ(keys.registrations().size(), 5);
    EXPECT_EQ(keys.heldElsewhere(), QList<Action> {Action::toggleScreenShare});

    // The five granted keys must still be dispatched; fire passes on the receiver's answer, true
    // for an event it accepts as its own.
    for (const Action action : {Action::toggleMicrophone, Action::toggleCamera, Action::leaveCall,
                                Action::toggleFloatingDock, Action::toggleDeafen}) {
        EXPECT_TRUE(backend.fire(kSignature, quint32(action), true));
    }
    EXPECT_EQ(heard.actions.size(), 5);

    // Five registered keys are enough for a direct second call to do nothing. The refused one is
    // left to the timed retries.
    keys.registerKeys();
    EXPECT_TRUE(log.take().isEmpty()) << "nothing is tried again while the others are registered";
}

// Only X's BadAccess says that another program holds a key; any other
// refusal is logged as it came and lists nothing as held elsewhere, and a
// key taken at the next registration is no longer listed.
TEST_F(GlobalHotKeysTest, OnlyAKeyAnotherProgramHoldsIsListedAsHeldElsewhere)
{
    // Watches from before the first registration, so that the silence after status 11 is checked
    // as well.
    QSignalSpy changes(&keys, &GlobalHotKeys::heldElsewhereChanged);
    backend.refused.insert(quint32(Action::toggleCamera), 11);
    keys.registerKeys();
    EXPECT_EQ(log.take(), QStringList {"hotkey Super+Shift+V unavailable (status 11)"});
    EXPECT_TRUE(keys.heldElsewhere().isEmpty());
    EXPECT_EQ(changes.size(), 0);

    keys.unregisterKeys();
    backend.refused = {{quint32(Action::leaveCall), HotKeyBackend::kHeldElsewhere}};
    keys.registerKeys();
    EXPECT_EQ(keys.heldElsewhere(), QList<Action> {Action::leaveCall});
    keys.unregisterKeys();
    backend.refused.clear();
    keys.registerKeys();
    EXPECT_TRUE(keys.heldElsewhere().isEmpty());
    // One signal for the list gaining leaveCall and one for losing it again; the round with status
    // 11 adds none.
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(GlobalHotKeysTest, EveryCombinationRefusedIsTriedAgainNextTime)
{
    // Ids 1 to 6 are the plain keys. Id 7, push to talk, is not asked for without the opt-in.
    for (quint32 id = 1; id <= 6; ++id) {
        backend.refused.insert(id, 10);
    }
    keys.registerKeys();
    EXPECT_EQ(log.take().size(), 6);
    backend.refused.clear();
    // With no key granted nothing counts as registered, so this call asks for all six again,
    // unlike the call after a partial refusal.
    keys.registerKeys();
    EXPECT_EQ(keys.registrations().size(), 6);
}

// X tells nobody when a client lets a key go (another Plendix leaving its
// call): the keys another program holds are asked for again while the keys
// are registered, taken as soon as they are free, and the user is told of
// them once, not at every try nor at every call.
TEST_F(GlobalHotKeysTest, KeysHeldElsewhereAreTakenOnceFreedAndToldOfOnce)
{
    // Each element is one call of the callback, so the size of the list counts how often the user
    // was told.
    QList<QStringList> told;
    keys.onFirstHeldElsewhere = [&told](const QStringList &keyTexts) { told.append(keyTexts); };
    backend.refused = {{quint32(Action::toggleCamera), HotKeyBackend::kHeldElsewhere},
                       {quint32(Action::leaveCall), HotKeyBackend::kHeldElsewhere}};
    keys.registerKeys();
    // Both refusals of one registration arrive together in a single notice.
    EXPECT_EQ(told, QList<QStringList> {(QStringList {"Super+Shift+V", "Super+Shift+L"})});
    EXPECT_EQ(log.take().size(), 2);
    for (int tries = 1; tries <= 3; ++tries) {
        // Only the two refused keys are asked for again, so a try adds 2 grabs and not 6.
        const int grabs = backend.grabCalls;
        passRetryInterval();
        EXPECT_EQ(backend.grabCalls, grabs + 2) << "try " << tries;
    }
    EXPECT_TRUE(log.take().isEmpty()) << "a key still held elsewhere is logged once";

    // Starts after the registration, so the single change counted below is leaveCall dropping off
    // the list.
    QSignalSpy changes(&keys, &GlobalHotKeys::heldElsewhereChanged);
    backend.refused.remove(quint32(Action::leaveCall));
    passRetryInterval();
    EXPECT_EQ(keys.heldElsewhere(), QList<Action> {Action::toggleCamera});
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(log.take(), QStringList {"hotkey Super+Shift+L taken: the program that held it let it go"});
    // A key won by a retry must be dispatched like one granted at once.
    EXPECT_TRUE(backend.fire(kSignature, quint32(Action::leaveCall), true));
    EXPECT_EQ(heard.actions, QList<Action> {Action::leaveCall});

    // Out of a call no key is asked for; the next call tries them all again
    // and tells the user nothing new.
    keys.unregisterKeys();
    // With no refusal left, a retry still running after unregisterKeys would put a combination
    // into held and show itself.
    backend.refused.clear();
    passRetryInterval();
    passRetryInterval();
    EXPECT_TRUE(backend.held.isEmpty());
    backend.refused = {{quint32(Action::toggleCamera), HotKeyBackend::kHeldElsewhere}};
    keys.registerKeys();
    EXPECT_EQ(keys.registrations().size(), 5);
    EXPECT_EQ(told.size(), 1);
    // Retries must start again with the new registration: the five keys become six after one
    // interval.
    backend.refused.clear();
    passRetryInterval();
    EXPECT_EQ(keys.registrations().size(), 6);
    EXPECT_TRUE(keys.heldElsewhere().isEmpty());
    const int grabs = backend.grabCalls;
    passRetryInterval();
    EXPECT_EQ(backend.grabCalls, grabs) << "nothing is asked for once every key is taken";
}

TEST_F(GlobalHotKeysTest, PressesOfPlainKeysActAndTheirReleasesDoNothing)
{
    keys.setIncludesOptIn(true);
    keys.registerKeys();
    EXPECT_TRUE(backend.fire(kSignature, quint32(Action::toggleCamera), true));
    // The release of a plain key is still answered with true, since the event belongs to the
    // application, although no callback runs for it.
    EXPECT_TRUE(backend.fire(kSignature, quint32(Action::toggleCamera), false));
    EXPECT_TRUE(backend.fire(kSignature, quint32(Action::pushToTalk), true));
    EXPECT_TRUE(backend.fire(kSignature, quint32(Action::pushToTalk), false));

    EXPECT_EQ(heard.actions, QList<Action> {Action::toggleCamera});
    // Push to talk reports both edges through onHeldAction and leaves no trace in the plain
    // actions.
    const QList<std::pair<Action, bool>> held {{Action::pushToTalk, true}, {Action::pushToTalk, false}};
    EXPECT_EQ(heard.held, held);
}

// The call drops with push to talk held: the grab goes, and with it the
// release the user makes later.
TEST_F(GlobalHotKeysTest, UnregisteringAHeldKeyDeliversItsRelease)
{
    keys.setIncludesOptIn(true);
    keys.registerKeys();
    backend.fire(kSignature, quint32(Action::pushToTalk), true);

    // Only a press was fired, so the false entry expected below can come only from unregisterKeys
    // itself.
    keys.unregisterKeys();
    const QList<std::pair<Action, bool>> held {{Action::pushToTalk, true}, {Action::pushToTalk, false}};
    EXPECT_EQ(heard.held, held);

    // The two entries from above grow to 4 through the press and release fired here, which the
    // double delivers even without a grab. Neither unregisterKeys adds one: the first finds no key
    // down, the last finds it already released.
    keys.registerKeys();
    keys.unregisterKeys();
    backend.fire(kSignature, quint32(Action::pushToTalk), true);
    backend.fire(kSignature, quint32(Action::pushToTalk), false);
    keys.unregisterKeys();
    EXPECT_EQ(heard.held.size(), 4) << "a key already let go is not released again";
}

TEST_F(GlobalHotKeysTest, EventsOfOtherIdsOrSignaturesAreNotTheApplications)
{
    keys.registerKeys();
    // Valid ids run from 1 to 7, so 0 and 8 are the nearest ones outside on either side. A valid
    // id under a foreign signature is turned down too.
    EXPECT_FALSE(backend.fire(kSignature, 0, true));
    EXPECT_FALSE(backend.fire(kSignature, 8, true));
    EXPECT_FALSE(backend.fire(kSignature + 1, quint32(Action::toggleMicrophone), true));
    EXPECT_TRUE(heard.actions.isEmpty());
    EXPECT_EQ(GlobalHotKeys::action(0), std::nullopt);
    EXPECT_EQ(GlobalHotKeys::action(8), std::nullopt);
    EXPECT_EQ(GlobalHotKeys::action(7), Action::pushToTalk);
}

TEST_F(GlobalHotKeysTest, AnEventAfterTheHotKeysAreGoneDoesNothing)
{
    // A backend of its own that outlives the keys, so that it can still fire after they are
    // destroyed.
    HotKeyBackendDouble otherBackend;
    bool called = false;
    {
        GlobalHotKeys gone(otherBackend);
        gone.onAction = [&called](Action) { called = true; };
        gone.registerKeys();
    }
    EXPECT_TRUE(otherBackend.held.isEmpty()) << "the keys are let go with their owner";
    // The fixture's keys are alive here but not registered, and current() does not fall back to
    // them.
    EXPECT_EQ(GlobalHotKeys::current(), nullptr);
    // The handler stays in the backend after its owner is gone and still answers true for a known
    // id, so it must not reach into the destroyed object.
    EXPECT_TRUE(otherBackend.fire(kSignature, quint32(Action::toggleMicrophone), true));
    EXPECT_FALSE(called);
}

TEST(XcbHotKeyBackendTest, WithoutADisplayEveryKeyIsLoggedAsUnavailable)
{
    LogCapture log {Log::Category::app};
    XcbHotKeyBackend backend(":9873");
    ASSERT_FALSE(backend.isConnected());
    GlobalHotKeys keys(backend);
    // Opting in makes all seven combinations take part, so seven lines are expected. Status -1 is
    // not the held-elsewhere status, so the lines name no other program.
    keys.setIncludesOptIn(true);
    keys.registerKeys();
    EXPECT_TRUE(keys.registrations().isEmpty());
    const QStringList lines = log.take();
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.first(), "hotkey Super+Shift+M unavailable (status -1)");
    EXPECT_EQ(lines.last(), "hotkey Super+Shift+Space (hold) unavailable (status -1)");
}

TEST(ShortcutListTest, NamesTheCallKeysAsRegisteredAndSaysWhyPushToTalkIsOff)
{
    const QList<ShortcutEntry> off = ShortcutList::entries(false);
    ASSERT_EQ(off.size(), 10);
    QStringList rows;
    for (const ShortcutEntry &entry : off) {
        // Flattening a row into one string makes a failed comparison show the text, key or flag
        // that differs.
        rows.append(entry.action + " | " + entry.keys + (entry.isGlobal ? " | global" : ""));
    }
    const QStringList expected {
        "Toggle microphone | Super+Shift+M | global",
        "Toggle camera | Super+Shift+V | global",
        "Deafen (mute what you hear and what you send) | Super+Shift+D | global",
        "Share your screen | Super+Shift+S | global",
        "Show or hide the floating dock | Super+Shift+F | global",
        "Leave the call | Super+Shift+L | global",
        "Push to talk | Super+Shift+Space (hold) | global",
        "This list | Ctrl+/",
        "Close the top-most panel | Esc",
        "Settings | Ctrl+,",
    };
    EXPECT_EQ(rows, expected);
    // Row 6, counted from 0, is push to talk. It stays listed while off, with a reason, and the
    // loop below checks that no other row carries one.
    EXPECT_EQ(off.at(6).unavailableReason, "Off by default — turn it on in Settings, Devices.");
    for (qsizetype row = 0; row < off.size(); ++row) {
        EXPECT_EQ(off.at(row).unavailableReason.has_value(), row == 6);
    }

    const QList<ShortcutEntry> on = ShortcutList::entries(true);
    EXPECT_EQ(on.at(6).unavailableReason, std::nullopt);
    // The same shortcut has another id in each list, so rows of two lists cannot be matched by id.
    EXPECT_NE(on.at(0).id, off.at(0).id) << "every row gets a fresh id";
}

TEST(ShortcutListTest, EveryLanguageNamesThePushToTalkKeyAsRegistered)
{
    // Cuts the 7 characters of the hold mark, leaving the bare key, so each translation is free to
    // word the holding in its own way.
    const QString keys = GlobalHotKeys::keyText(Action::pushToTalk).chopped(QStringLiteral(" (hold)").size());
    ASSERT_EQ(keys, "Super+Shift+Space");
    // The languages are listed by hand, so a new one is checked only once it is added here.
    for (const AppLanguage language :
         {AppLanguage::en, AppLanguage::de, AppLanguage::ru, AppLanguage::es, AppLanguage::it, AppLanguage::fr}) {
        const Localization localization(language);
        EXPECT_TRUE(localization.text("macApp.pushToTalkHint").contains(keys)) << int(language);
    }
}

} // namespace
