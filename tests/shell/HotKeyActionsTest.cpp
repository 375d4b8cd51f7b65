/*
 * Checks what the hot keys do to a connected call by driving HotKeyActions and then reading the
 * session's media, shares and roster. Plain keys go through perform, while push to talk goes
 * through hold with a flag for press or release. The effects are asynchronous, so the helpers
 * settle the event loop before a test reads any state. Leaving the call and toggling the dock are
 * callbacks that are merely counted. Later tests add GlobalHotKeys, to play a dropped call, and
 * smart room audio, to hold a microphone.
 */
#include "shell/HotKeyActions.h"
#include "call/CallFixture.h"
#include "platform/capture/SyntheticCaptureSource.h"
#include "roomaudio/FakeEars.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "shell/GlobalHotKeys.h"
#include "shell/HotKeyBackendDouble.h"

namespace {

using Action = GlobalHotKeys::Action;

const CaptureTarget kScreen {
    CaptureTarget::Kind::screen, QStringLiteral("screen-1"), QStringLiteral("Screen"), QSize(320, 180), 1.0, 1};

// Ada in a connected call, her keys acting on her engine.
class HotKeyActionsTest : public CallFixture
{
protected:
    void SetUp() override
    {
        // Has to run first, since it prepares the session and the room used below.
        CallFixture::SetUp();
        auto synthetic = std::make_unique<SyntheticCaptureSource>();
        // The publisher becomes the owner in the next step, so the plain pointer is taken before
        // the move empties the unique_ptr.
        source = synthetic.get();
        ada().sharePublisher()->setCaptureSource(std::move(synthetic));
        ASSERT_TRUE(await(ada().join(roomId)));
        settle();
        actions = std::make_unique<HotKeyActions>(ada());
        // Only counts, so the call stays connected after the leave key and its state can still be
        // read.
        actions->leaveCall = [this] { ++leaves; };
        actions->toggleFloatingDock = [this] { ++dockToggles; };
    }

    void TearDown() override
    {
        // The actions work on Ada's session, so they go before the base fixture takes it down.
        actions.reset();
        CallFixture::TearDown();
    }

    void press(Action action)
    {
        actions->perform(action);
        settle();
    }
    void hold(bool isPress)
    {
        actions->hold(Action::pushToTalk, isPress);
        settle();
    }
    void share()
    {
        // Queued before the picker is presented, so that the source has an answer waiting when it
        // is asked.
        source->queueChoice({kScreen});
        ada().sharePublisher()->presentPicker();
        settle();
    }

    SyntheticCaptureSource *source = nullptr;
    std::unique_ptr<HotKeyActions> actions;
    int leaves = 0;
    int dockToggles = 0;
};

TEST_F(HotKeyActionsTest, EachToggleInvertsTheStateItFinds)
{
    ASSERT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
    ASSERT_TRUE(ada().ownMedia()->isCameraEnabled());
    press(Action::toggleMicrophone);
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());
    press(Action::toggleMicrophone);
    EXPECT_TRUE(ada().ownMedia()->isMicrophoneEnabled());

    press(Action::toggleCamera);
    EXPECT_FALSE(ada().ownMedia()->isCameraEnabled());

    // Deafening closes the microphone as well. Undeafening opens it again here because it was on
    // before.
    press(Action::toggleDeafen);
    EXPECT_TRUE(ada().ownMedia()->isDeafened());
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());
    press(Action::toggleDeafen);
    EXPECT_FALSE(ada().ownMedia()->isDeafened());
    EXPECT_TRUE(ada().ownMedia()->isMicrophoneEnabled());

    press(Action::leaveCall);
    press(Action::toggleFloatingDock);
    press(Action::pushToTalk);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(dockToggles, 1);
    EXPECT_TRUE(ada().ownMedia()->isMicrophoneEnabled()) << "the held key does nothing as a plain press";
}

TEST_F(HotKeyActionsTest, TheShareKeyStopsEveryShareAndThenOpensThePicker)
{
    // Two shares, to show that the key stops all of them and not just the latest. The roster is
    // waited for because it may follow the publisher with a delay.
    share();
    share();
    ASSERT_EQ(ada().sharePublisher()->published().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 2; }));
    ASSERT_EQ(source->pickCount(), 2);

    press(Action::toggleScreenShare);
    EXPECT_TRUE(ada().sharePublisher()->published().isEmpty());
    EXPECT_TRUE(ada().roster()->screenShares().isEmpty()) << "the call's share list follows at once";
    EXPECT_EQ(source->pickCount(), 2) << "stopping opens no picker";

    // With nothing shared the same key opens the picker, so the count goes from 2 to 3. No choice
    // is queued, as only the opening matters.
    press(Action::toggleScreenShare);
    EXPECT_EQ(source->pickCount(), 3);
}

TEST_F(HotKeyActionsTest, HoldingPushToTalkTalksAndReleasingLeavesTheMicrophoneOff)
{
    ASSERT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
    // The microphone is already on, so the press shows no change. The release switches it off and
    // does not restore the state from before the press.
    hold(true);
    EXPECT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
    hold(false);
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());
    // A second release without a press must not turn the microphone back on, as a toggle would.
    hold(false);
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());
}

TEST_F(HotKeyActionsTest, PushToTalkWhileDeafenedLeavesTheMicrophoneOffAfterUndeafening)
{
    ASSERT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
    // The microphone is on at this point, so undeafening would normally bring it back; the test
    // needs that to show that the key overrides it.
    await(ada().ownMedia()->setDeafened(true));
    settle();
    ASSERT_FALSE(ada().ownMedia()->isMicrophoneEnabled());

    hold(true);
    EXPECT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
    EXPECT_FALSE(ada().ownMedia()->microphoneWasEnabledBeforeDeafen()) << "the key replaced what undeafening restores";
    hold(false);
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());

    // Had the key not replaced the remembered state, the microphone would open here, after the
    // user had let go of the key.
    await(ada().ownMedia()->setDeafened(false));
    settle();
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());
}

// The drop takes the key's grab and, with it, the release the user makes
// later: the microphone the key opened must not stay open after the rejoin.
TEST_F(HotKeyActionsTest, PushToTalkHeldThroughADropLeavesTheMicrophoneOffAfterTheRejoin)
{
    HotKeyBackendDouble backend;
    GlobalHotKeys keys(backend);
    keys.setIncludesOptIn(true);
    keys.onHeldAction = [this](Action action, bool isPress) { actions->hold(action, isPress); };
    // Ends with the keys, before the fixture leaves the call.
    QObject::connect(&ada(), &CallSession::stateChanged, &keys, [this, &keys] {
        // Any state other than connected lets the keys go, and that is what produces the missing
        // release during the drop.
        if (ada().state().kind() == CallState::Kind::connected) {
            keys.registerKeys();
        } else {
            keys.unregisterKeys();
        }
    });
    // The call is already connected, so no state change will come to make the first registration.
    keys.registerKeys();
    // Switched off first, so that only the key can be what opens it below.
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    backend.fire(GlobalHotKeys::kSignature, quint32(Action::pushToTalk), true);
    settle();
    ASSERT_TRUE(ada().ownMedia()->isMicrophoneEnabled());

    hub.disconnectParticipant(roomId, adaId, MediaDisconnectCause::connectionLost);
    // The start of the rejoin is awaited before its end. Otherwise the next condition could be met
    // at once by the old connection.
    ASSERT_TRUE(waitUntil([&] { return ada().isRejoining(); }));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected && !ada().isRejoining(); }));
    settle();

    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());
    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QString());
}

// A neighbour in Bo's room plays the room's audio through its speakers, so
// smart room audio holds Bo's microphone.
TEST_F(HotKeyActionsTest, PushToTalkOptsOutOfSmartRoomAudioThatHoldsTheMicrophone)
{
    // The ears and the coordinator are declared before Bo's session, which is given a pointer to
    // the coordinator, so the session is destroyed first.
    FakeEars ears;
    SmartRoomAudioCoordinator roomAudio(ears, marks.clock());
    std::unique_ptr<CallSession> bo = engineFor(QStringLiteral("tok-bo"), nullptr, &roomAudio);
    ASSERT_TRUE(await(bo->join(roomId)));
    MediaParticipant neighbour;
    neighbour.identity = QStringLiteral("a0");
    hub.joinPuppet(roomId, neighbour);
    // Ada, Bo and the neighbour make three. Waiting for them means that the message below comes
    // from someone already in Bo's roster.
    ASSERT_TRUE(waitUntil([&] { return bo->roster()->participants().size() == 3; }));
    const SmartRoomAudioPayload speakers {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}};
    hub.sendData(roomId, {speakers.encoded(), QStringLiteral("smart-room-audio"), neighbour.identity, true});
    ASSERT_TRUE(waitUntil([&] { return roomAudio.holdsMicrophone(); }));
    HotKeyActions bosKeys(*bo);

    // Holding the key is a clear wish to speak, so it overrides the hold by opting out, and the
    // opt-out outlasts the release.
    bosKeys.hold(Action::pushToTalk, true);
    settle();
    EXPECT_TRUE(roomAudio.isOptedOut());
    bosKeys.hold(Action::pushToTalk, false);
    settle();
    EXPECT_FALSE(bo->ownMedia()->isMicrophoneEnabled());
    EXPECT_TRUE(roomAudio.isOptedOut()) << "releasing the key does not opt back in";
    await(bo->leave());
}

} // namespace
