/*
 * Drives the floating pills against a running call engine and checks both what they show and what
 * a press does to the call. The fixture joins the room before it hands the engine to the pills, so
 * every test starts inside a call. Most tests press a pill or change the engine or room, wait
 * until the engine has caught up, and then read labels, icons, badges or menus. Values read with
 * no wait in between must already be right when the call returns.
 */
#include "ui/bubbles/FloatingPills.h"
#include "call/CallFixture.h"
#include "call/ChatLog.h"
#include "platform/capture/SyntheticCaptureSource.h"
#include "share/ScreenSharePublisher.h"
#include "ui/kit/ViewLocalization.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

// The sharing test queues this same target for all three picks, so shares of one screen still
// count separately.
const CaptureTarget kScreen {.kind = CaptureTarget::Kind::screen, .id = "0", .title = "Screen", .size = {320, 180}};

// Flattens a menu into one string, such as "A|---|B ✓", so that a single comparison covers order,
// separators and the tick. Any image other than the checkmark is dropped.
QString describe(const QList<PlendixMenuItem> &items)
{
    QStringList lines;
    for (const PlendixMenuItem &item : items) {
        if (item.kind == PlendixMenuItem::Kind::separator) {
            lines.append(QStringLiteral("---"));
        } else {
            lines.append(item.title
                         + (item.systemImage == QStringLiteral("checkmark") ? QStringLiteral(" ✓") : QString()));
        }
    }
    return lines.join(QLatin1Char('|'));
}

// Ada, who may record, is in the call with the panel's pills over her engine.
class FloatingPillsTest : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        ViewLocalization::shared()->follow(&localization);
        // If the join fails, the assertion leaves SetUp before the pills get a session. GoogleTest
        // then skips the test body but still runs TearDown.
        ASSERT_TRUE(await(ada().join(roomId)));
        pills.setSession(&ada());
    }

    void TearDown() override
    {
        // The pills are a fixture member and are destroyed only after TearDown returns, so they
        // drop their engine pointer before the base class tears down.
        pills.setSession(nullptr);
        ViewLocalization::shared()->follow(nullptr);
        CallFixture::TearDown();
    }

    // Writes the flag into the room's metadata on the hub, as {"recording":true} for example.
    // Engines learn of it later, so callers wait before reading the pills.
    void setRoomRecording(bool recording)
    {
        const QJsonObject metadata {{QStringLiteral("recording"), recording}};
        hub.setRoomMetadata(roomId, QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)));
    }

    FloatingPills pills;
};

TEST_F(FloatingPillsTest, TheChatBadgeCountsUnreadMessagesUpTo99)
{
    QSignalSpy changes(&pills, &FloatingPills::changed);
    // 250 shows the cap, which is a plain "99" with no plus sign, and the final 1 shows that the
    // badge comes back down from it.
    for (const auto &[unread, badge] :
         {std::pair {0, ""}, std::pair {7, "7"}, std::pair {99, "99"}, std::pair {250, "99"}, std::pair {1, "1"}}) {
        ada().chat()->setUnreadCount(unread);
        EXPECT_EQ(pills.chatBadge(), QString::fromLatin1(badge)) << unread << " unread";
    }
    // Five counts are set, but the opening 0 may equal the count already there, which leaves four
    // sure changes: 7, 99, 250 and 1.
    EXPECT_GE(changes.size(), 4) << "the pill follows the count";
}

TEST_F(FloatingPillsTest, SharingOpensThePickerOnlyWhileNothingIsSharedAndOnePressStopsEveryShare)
{
    auto synthetic = std::make_unique<SyntheticCaptureSource>();
    // Ownership moves to the publisher below, so this plain pointer is kept to queue choices and
    // read the pick count.
    SyntheticCaptureSource *source = synthetic.get();
    ada().sharePublisher()->setCaptureSource(std::move(synthetic));

    EXPECT_EQ(pills.shareLabelKey(), QStringLiteral("floating.shareScreen"));
    EXPECT_FALSE(pills.isShareActive());
    EXPECT_EQ(pills.shareBadge(), QString());

    source->queueChoice({kScreen});
    pills.pressShare();
    ASSERT_TRUE(waitUntil([&] { return ada().sharePublisher()->published().size() == 1; }));
    EXPECT_EQ(pills.shareLabelKey(), QStringLiteral("floating.stopSharing"));
    EXPECT_TRUE(pills.isShareActive());
    EXPECT_EQ(pills.shareBadge(), QString()) << "one share has no count";

    // The two further shares go through the publisher, because a press on the pill would now stop
    // the first one.
    for (int more = 0; more < 2; ++more) {
        source->queueChoice({kScreen});
        ada().sharePublisher()->presentPicker();
        settle();
    }
    ASSERT_TRUE(waitUntil([&] { return ada().sharePublisher()->published().size() == 3; }));
    // The roster is a separate list from the publisher's, so both must reach three before the
    // badge is read.
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 3; }));
    EXPECT_EQ(pills.shareBadge(), QStringLiteral("3"));

    pills.pressShare();
    ASSERT_TRUE(waitUntil([&] { return ada().sharePublisher()->published().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return ada().roster()->screenShares().isEmpty(); }));
    // One pick came from the pill and two from the loop; a picker opened by the last press would
    // make it four.
    EXPECT_EQ(source->pickCount(), 3) << "a press while sharing opens no picker";
    EXPECT_EQ(pills.shareLabelKey(), QStringLiteral("floating.shareScreen"));
}

TEST_F(FloatingPillsTest, TheRecordingSlotFollowsTheGrantAndTheRoom)
{
    ASSERT_EQ(pills.recordingSlot(), FloatingPills::RecordingSlot::button);
    EXPECT_EQ(pills.recordingLabelKey(), QStringLiteral("room.controls.startRecording"));
    EXPECT_TRUE(pills.isRecordingEnabled());

    pills.pressRecording();
    EXPECT_FALSE(pills.isRecordingEnabled()) << "disabled while the change is under way";
    ASSERT_TRUE(waitUntil([&] { return pills.isRecordingEnabled(); }));
    // The test sets the room's flag itself; the finished press only makes the pill enabled again.
    setRoomRecording(true);
    ASSERT_TRUE(waitUntil([&] { return pills.isRecording(); }));
    EXPECT_EQ(pills.recordingLabelKey(), QStringLiteral("room.controls.stopRecording"));

    // Bo may not record: he sees the indicator while the room records, and
    // nothing once it stops.
    auto bo = engineFor(QStringLiteral("tok-bo"));
    ASSERT_TRUE(await(bo->join(roomId)));
    // Declared after bo and therefore destroyed first, so the engine pointer it holds stays valid.
    FloatingPills bosPills;
    bosPills.setSession(bo.get());
    ASSERT_TRUE(waitUntil([&] { return bo->recordingAndLock()->isRecording(); }));
    EXPECT_EQ(bosPills.recordingSlot(), FloatingPills::RecordingSlot::indicator);
    bosPills.pressRecording();
    setRoomRecording(false);
    ASSERT_TRUE(waitUntil([&] { return !bo->recordingAndLock()->isRecording(); }));
    EXPECT_EQ(bosPills.recordingSlot(), FloatingPills::RecordingSlot::none);
    // Ada's only press was a start and the flag was changed directly on the hub, so a stop request
    // could only come from Bo's press.
    EXPECT_EQ(requestsTo(QStringLiteral("/rooms/%1/recording/stop").arg(roomId)), 0);
}

TEST_F(FloatingPillsTest, MicrophoneCameraAndHandFollowTheEngineAndEachPressNegatesItsState)
{
    struct Look
    {
        QString icon;
        QString labelKey;
        bool isDanger;
    };
    const auto microphone = [&] {
        return Look {pills.microphoneIcon(), pills.microphoneLabelKey(), pills.isMicrophoneOff()};
    };
    const auto camera = [&] { return Look {pills.cameraIcon(), pills.cameraLabelKey(), pills.isCameraOff()}; };
    // The starting state is not assumed. If the microphone was on, the first press turns it off
    // and a second turns it on; if it was off, one press is enough.
    const bool micWasOn = ada().ownMedia()->isMicrophoneEnabled();

    pills.pressMicrophone();
    ASSERT_TRUE(waitUntil([&] { return ada().ownMedia()->isMicrophoneEnabled() != micWasOn; }));
    if (!ada().ownMedia()->isMicrophoneEnabled()) {
        pills.pressMicrophone();
        ASSERT_TRUE(waitUntil([&] { return ada().ownMedia()->isMicrophoneEnabled(); }));
    }
    EXPECT_EQ(microphone().icon, QStringLiteral("mic"));
    EXPECT_EQ(microphone().labelKey, QStringLiteral("floating.mute"));
    EXPECT_FALSE(microphone().isDanger);
    pills.pressMicrophone();
    ASSERT_TRUE(waitUntil([&] { return !ada().ownMedia()->isMicrophoneEnabled(); }));
    EXPECT_EQ(microphone().icon, QStringLiteral("micOff"));
    EXPECT_EQ(microphone().labelKey, QStringLiteral("floating.unmute"));
    EXPECT_TRUE(microphone().isDanger);

    if (ada().ownMedia()->isCameraEnabled()) {
        pills.pressCamera();
        ASSERT_TRUE(waitUntil([&] { return !ada().ownMedia()->isCameraEnabled(); }));
    }
    EXPECT_EQ(camera().icon, QStringLiteral("camOff"));
    EXPECT_EQ(camera().labelKey, QStringLiteral("floating.startCamera"));
    EXPECT_TRUE(camera().isDanger);
    pills.pressCamera();
    ASSERT_TRUE(waitUntil([&] { return ada().ownMedia()->isCameraEnabled(); }));
    EXPECT_EQ(camera().icon, QStringLiteral("cam"));
    EXPECT_EQ(camera().labelKey, QStringLiteral("floating.stopCamera"));

    pills.pressHand();
    ASSERT_TRUE(waitUntil([&] { return pills.isHandRaised(); }));
    pills.pressHand();
    EXPECT_TRUE(waitUntil([&] { return !pills.isHandRaised(); }));
}

TEST_F(FloatingPillsTest, ThePickerOpensAndClosesAndAChosenEmojiClosesItThenSends)
{
    pills.pressReact();
    EXPECT_TRUE(pills.isReacting());
    pills.pressReact();
    EXPECT_FALSE(pills.isReacting());

    pills.pressReact();
    pills.sendReaction(QStringLiteral("❤️"));
    // The picker must close before sendReaction returns, while the reaction itself reaches
    // presence later and is waited for.
    EXPECT_FALSE(pills.isReacting());
    EXPECT_TRUE(waitUntil([&] { return ada().presence()->reactions().value(adaId) == QStringLiteral("❤️"); }));
}

TEST_F(FloatingPillsTest, TheCameraMenuStartsWithTheBackgroundAndBothMenusOpenTheirSettingsTabs)
{
    QSignalSpy tabs(&pills, &FloatingPills::settingsRequested);
    const QList<PlendixMenuItem> camera = pills.cameraMenu();
    // A fatal check, because the fixed index 4 used below relies on this layout.
    ASSERT_EQ(camera.size(), 7) << describe(camera).toStdString();
    EXPECT_EQ(describe(camera.mid(0, 3)),
              localization.text(QStringLiteral("floating.background")) + "|---|"
                  + localization.text(QStringLiteral("devices.defaultCam")) + " ✓");
    camera.first().action();
    camera.last().action();
    pills.microphoneMenu().last().action();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs[0][0].toString(), QStringLiteral("camera"));
    EXPECT_EQ(tabs[1][0].toString(), QStringLiteral("devices"));
    EXPECT_EQ(tabs[2][0].toString(), QStringLiteral("devices"));

    // A device chosen from the menu becomes the engine's saved choice.
    camera[4].action();
    EXPECT_TRUE(waitUntil(
        [&] { return ada().ownMedia()->deviceSettings().selection(DeviceKind::camera) == Computer::kCamera.id; }));
}

} // namespace
