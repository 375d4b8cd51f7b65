/*
 * Takes Ada's engine through joins, on/off switches and device choices, with devices that are
 * present, missing or failing to open. The outcome is read in four places: the media room's device
 * state, the settings a new run would read, the notice shown to the user and the captured log.
 * Each test first arranges devices, saved choices or failures, then acts, and often calls settle()
 * so that the room's reports are in before the checks. The later suites bring Bo into the call to
 * see how deafening changes played volumes and the own microphone.
 */
#include "call/CallFixture.h"
#include "support/LogCapture.h"

namespace {

// Neither device is connected until a test adds it through setAudioInputs() or setCameras(), so
// choosing one by id alone stands for a device that was unplugged.
const DeviceOption kUsbMicrophone {QStringLiteral("usb-mic"), QStringLiteral("USB Microphone"), false};
const DeviceOption kUsbCamera {QStringLiteral("usb-cam"), QStringLiteral("USB Camera"), false};

// deviceNotice() is compared with the whole text, so a changed word or full stop fails a test.
const QString kMicrophoneGone = QStringLiteral("Chosen microphone not found; using the system default.");
const QString kSpeakerGone = QStringLiteral("Chosen speaker not found; using the system default.");
const QString kCameraGone = QStringLiteral("Chosen camera not found; using the system default.");

// The volume a participant's audio plays at on Ada's computer.
double playedVolume(CallSession &engine, const QString &identity)
{
    for (const MediaParticipant &participant : engine.mediaRoom()->remoteParticipants()) {
        if (participant.identity == identity) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (track.isAudio()) {
                    // The first audio track decides, and later ones of the same participant are
                    // not looked at.
                    return track.volume;
                }
            }
        }
    }
    // Reached when the participant is not listed or has no audio track. It must differ from 0.0,
    // or a track that has not arrived yet would pass for a silenced one.
    return -1;
}

// Ada's engine on a computer with a built-in microphone, speaker and camera;
// the call's "call" log lines are collected.
class CallDevices : public CallFixture
{
protected:
    // The room's reports of the own media have arrived on return.
    void joinAda()
    {
        // ASSERT_TRUE needs a function that returns void, and on failure it leaves joinAda() only:
        // the calling test goes on.
        ASSERT_TRUE(await(ada().join(roomId)));
        settle();
    }
    DeviceSettings &settings() { return ada().ownMedia()->deviceSettings(); }
    // The settings a new run of the application reads.
    DeviceSettings::Stored storedSettings()
    {
        // A second DeviceSettings over the same defaults reads what was really written there.
        // Asking settings() instead would also accept a choice held only in memory.
        const DeviceSettings nextRun(computers.front().defaults);
        // The values fill Stored by position, so their order has to follow the order of its
        // fields.
        return {nextRun.microphoneId(), nextRun.speakerId(),        nextRun.cameraId(),
                nextRun.isMirrored(),   nextRun.isAutoPipEnabled(), nextRun.isPushToTalkEnabled()};
    }

    LogCapture log {Log::Category::call};
    // Ids reported through onSelectionLost, in the order of the reports. It stays empty unless the
    // test installs that callback itself.
    QStringList lost;
};

TEST_F(CallDevices, SavedAudioDevicesGoneSinceTheLastRunGiveWayToTheDefaultsAtJoin)
{
    // The speaker is chosen before the microphone, yet the microphone is expected first in the
    // lost list: the order comes from the join's own checks, not from the choices.
    settings().setSpeakerId(QStringLiteral("bt-speaker"));
    settings().setMicrophoneId(kUsbMicrophone.id);
    settings().onSelectionLost = [this](const QString &id) { lost.append(id); };
    // Puts a leftover id in the room, so the empty id expected below shows that the join resets
    // the room to the system default and does not merely leave it untouched.
    roomOf(ada()).setAudioInputDevice(QStringLiteral("stale"));

    joinAda();

    EXPECT_EQ(roomOf(ada()).audioInputDevice(), QString());
    EXPECT_EQ(roomOf(ada()).audioOutputDevice(), QString());
    EXPECT_EQ(lost, (QStringList {kUsbMicrophone.id, QStringLiteral("bt-speaker")}));
    EXPECT_EQ(storedSettings().micId, std::nullopt);
    EXPECT_EQ(storedSettings().speakerId, std::nullopt);
    EXPECT_EQ(ada().ownMedia()->deviceNotice(), kSpeakerGone) << "the last device found gone is named";
    EXPECT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
}

// The system lists its devices in the background: a join before it has
// answered finds empty lists that say nothing of what is connected.
TEST_F(CallDevices, SavedAudioDevicesAreKeptWhileTheSystemHasNotListedItsDevices)
{
    // Has to precede the join, which is where the saved ids are held against the device lists.
    devicesOf(ada()).setListed(false);
    settings().setMicrophoneId(kUsbMicrophone.id);
    settings().setSpeakerId(QStringLiteral("bt-speaker"));
    settings().onSelectionLost = [this](const QString &id) { lost.append(id); };

    joinAda();

    // The ids reach the room although no list contains them. The same two ids are dropped in the
    // test above, where the lists are known.
    EXPECT_EQ(roomOf(ada()).audioInputDevice(), kUsbMicrophone.id);
    EXPECT_EQ(roomOf(ada()).audioOutputDevice(), QStringLiteral("bt-speaker"));
    EXPECT_EQ(lost, QStringList());
    EXPECT_EQ(storedSettings().micId, std::optional(kUsbMicrophone.id));
    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QString());
}

TEST_F(CallDevices, SavedDevicesThatArePresentAreUsed)
{
    // The setters replace the whole list, so the built-in device is named again beside the USB
    // one. The speaker needs no such step, being built in.
    devicesOf(ada()).setAudioInputs({Computer::kMicrophone, kUsbMicrophone});
    devicesOf(ada()).setCameras({Computer::kCamera, kUsbCamera});
    settings().setMicrophoneId(kUsbMicrophone.id);
    settings().setSpeakerId(Computer::kSpeaker.id);
    settings().setCameraId(kUsbCamera.id);

    joinAda();

    EXPECT_EQ(roomOf(ada()).audioInputDevice(), kUsbMicrophone.id);
    EXPECT_EQ(roomOf(ada()).audioOutputDevice(), Computer::kSpeaker.id);
    EXPECT_EQ(roomOf(ada()).cameraCapture().deviceId, kUsbCamera.id) << "the join opens the saved camera";
    EXPECT_TRUE(ada().ownMedia()->isCameraEnabled());
    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QString());
}

TEST_F(CallDevices, UnpluggedMicrophoneTurnsOnOnTheDefaultAndTheNoticeStays)
{
    devicesOf(ada()).setAudioInputs({Computer::kMicrophone, kUsbMicrophone});
    settings().setMicrophoneId(kUsbMicrophone.id);
    joinAda();
    // With the microphone off while its device disappears, it is the next switch on that has to
    // cope with the loss.
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    devicesOf(ada()).setAudioInputs({Computer::kMicrophone});

    await(ada().ownMedia()->setMicrophone(true, CallOwnMedia::SwitchedBy::user));
    settle();

    EXPECT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
    EXPECT_EQ(roomOf(ada()).audioInputDevice(), QString());
    // A missing microphone is forgotten for good, so plugging it in again does not bring the
    // choice back by itself.
    EXPECT_EQ(storedSettings().micId, std::nullopt);
    // The notice outlives the switch although the switch worked, since the user has to learn that
    // another microphone is in use.
    EXPECT_EQ(ada().ownMedia()->deviceNotice(), kMicrophoneGone);
    // Falling back to the default logs no failed attempt to open a device.
    EXPECT_EQ(log.take().filter(QStringLiteral("failed")), QStringList());
}

// A missing camera is treated more mildly than a missing microphone: as long as the default camera
// opens at the first try, the choice is kept and no notice appears. CallDeviceRecovery covers the
// same situation with a failing first try.
TEST_F(CallDevices, UnpluggedCameraStartsTheDefaultCameraAndStaysChosen)
{
    joinAda();
    // Set after the join, so the join itself opens the camera without this choice. Only the
    // following switch off and on meets the missing id.
    settings().setCameraId(kUsbCamera.id);
    await(ada().ownMedia()->setCamera(false));

    await(ada().ownMedia()->setCamera(true));
    settle();

    EXPECT_TRUE(ada().ownMedia()->isCameraEnabled());
    // Compares the whole capture with the one in the room options, not just the device id.
    EXPECT_EQ(roomOf(ada()).cameraCapture(), CallSession::roomOptions().cameraCapture);
    EXPECT_EQ(settings().cameraId(), kUsbCamera.id);
    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QString());
}

// One case of a switch on that meets failures. Two attempts are made, so one failure ends with the
// device on and two end with it off.
struct Recovery
{
    const char *name;
    MediaTrackSource source;
    // How many of the next attempts to enable the source fail.
    int failures;
    // Saves the USB camera's id without connecting that camera.
    bool savedCameraGone;
    bool endsOn;
    const char *notice; // empty: none
    // The lines containing "failed" that the switch on logs, in order.
    QStringList logLines;
    QStringList lost;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes, so it has to stay in the namespace of Recovery.
void PrintTo(const Recovery &c, std::ostream *out)
{
    *out << c.name;
}

// Uses WithParamInterface because CallDevices already derives from ::testing::Test; TestWithParam
// would add a second Test base.
class CallDeviceRecovery : public CallDevices, public ::testing::WithParamInterface<Recovery>
{
};

TEST_P(CallDeviceRecovery, TriesOnceMoreAndTellsTheUserWhatHappened)
{
    const Recovery &c = GetParam();
    const bool isCamera = c.source == MediaTrackSource::camera;
    joinAda();
    settings().onSelectionLost = [this](const QString &id) { lost.append(id); };
    if (c.savedCameraGone) {
        settings().setCameraId(kUsbCamera.id);
    }
    await(isCamera ? ada().ownMedia()->setCamera(false)
                   : ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    // Discards the lines of the join and the switch off, so that only the switch on is judged.
    log.take();
    // Armed only now, or the enables during the join would use up the failures.
    roomOf(ada()).failNextEnables(c.source, c.failures);

    await(isCamera ? ada().ownMedia()->setCamera(true)
                   : ada().ownMedia()->setMicrophone(true, CallOwnMedia::SwitchedBy::user));
    settle();

    EXPECT_EQ(isCamera ? ada().ownMedia()->isCameraEnabled() : ada().ownMedia()->isMicrophoneEnabled(), c.endsOn);
    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QString::fromUtf8(c.notice));
    EXPECT_EQ(log.take().filter(QStringLiteral("failed")), c.logLines);
    EXPECT_EQ(lost, c.lost);
    if (c.savedCameraGone) {
        // An empty lost list means that the saved camera has to survive; otherwise the stored id
        // must be gone.
        EXPECT_EQ(storedSettings().camId, c.lost.isEmpty() ? std::optional(kUsbCamera.id) : std::nullopt);
    }
}

// With one failure the microphone logs "failed to open", opens at the second try and leaves no
// notice. With two it also logs "failed again", stays off and the notice says so. For the missing
// saved camera one failure is enough to give up the choice: "usb-cam" is reported lost and the
// notice names the fallback, although the camera ends up on.
INSTANTIATE_TEST_SUITE_P(
    Devices, CallDeviceRecovery,
    ::testing::Values(Recovery {"MicrophoneOpensAtTheSecondTry",
                                MediaTrackSource::microphone,
                                1,
                                false,
                                true,
                                "",
                                {QStringLiteral("microphone failed to open: Could not open the microphone")},
                                {}},
                      Recovery {"MicrophoneFailsTwice",
                                MediaTrackSource::microphone,
                                2,
                                false,
                                false,
                                "Could not open the microphone.",
                                {QStringLiteral("microphone failed to open: Could not open the microphone"),
                                 QStringLiteral("microphone failed again: Could not open the microphone")},
                                {}},
                      Recovery {"SavedCameraGoneAndTheDefaultOpensAtTheSecondTry",
                                MediaTrackSource::camera,
                                1,
                                true,
                                true,
                                "Chosen camera not found; using the system default.",
                                {QStringLiteral("camera failed to open: Could not open the camera")},
                                {QStringLiteral("usb-cam")}},
                      Recovery {"CameraFailsTwice",
                                MediaTrackSource::camera,
                                2,
                                false,
                                false,
                                "Could not open the camera.",
                                {QStringLiteral("camera failed to open: Could not open the camera"),
                                 QStringLiteral("camera failed again: Could not open the camera")},
                                {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CallDevices, ASwitchThatWorksClearsAnEarlierNotice)
{
    joinAda();
    await(ada().ownMedia()->setCamera(false));
    // Two failures, because a single one would be made good by the second try and leave no such
    // notice.
    roomOf(ada()).failNextEnables(MediaTrackSource::camera, 2);
    await(ada().ownMedia()->setCamera(true));
    ASSERT_EQ(ada().ownMedia()->deviceNotice(), QStringLiteral("Could not open the camera."));

    // Switching the microphone off clears a notice about the camera: the devices share one notice.
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));

    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QString());
}

TEST_F(CallDevices, TheNoticeSpeaksTheUsersLanguage)
{
    // Chosen before the failure, so this covers the wording of a new notice, not the translation
    // of one already shown.
    localization.use(AppLanguage::de);
    joinAda();
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    roomOf(ada()).failNextEnables(MediaTrackSource::microphone, 2);

    await(ada().ownMedia()->setMicrophone(true, CallOwnMedia::SwitchedBy::user));

    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QStringLiteral("Gerät konnte nicht geöffnet werden: Mikrofon."));
}

TEST_F(CallDevices, ChoosingACameraRestartsOnlyACameraThatIsOn)
{
    devicesOf(ada()).setCameras({Computer::kCamera, kUsbCamera});
    joinAda();
    await(ada().ownMedia()->setCamera(false));
    // Taken while the camera is off. An equal capture after selectCamera() shows that the choice
    // was saved without touching the room.
    const MediaCameraCapture before = roomOf(ada()).cameraCapture();

    await(ada().ownMedia()->selectCamera(kUsbCamera.id));
    settle();

    EXPECT_FALSE(ada().ownMedia()->isCameraEnabled());
    EXPECT_EQ(roomOf(ada()).cameraCapture(), before);
    EXPECT_EQ(storedSettings().camId, kUsbCamera.id);

    await(ada().ownMedia()->setCamera(true));
    // nullopt means the system default. With the camera on, the change has to reach the room at
    // once and leave the camera running.
    await(ada().ownMedia()->selectCamera(std::nullopt));
    settle();

    EXPECT_TRUE(ada().ownMedia()->isCameraEnabled());
    EXPECT_EQ(roomOf(ada()).cameraCapture().deviceId, QString());
    EXPECT_EQ(storedSettings().camId, std::nullopt);
}

TEST_F(CallDevices, ChoosingAMicrophoneUsesItAtOnceWhetherOnOrOff)
{
    devicesOf(ada()).setAudioInputs({Computer::kMicrophone, kUsbMicrophone});
    joinAda();
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));

    await(ada().ownMedia()->selectMicrophone(kUsbMicrophone.id));
    settle();

    // Unlike a camera choice, a microphone choice goes to the room even while the microphone is
    // off, and must not switch it on.
    EXPECT_EQ(roomOf(ada()).audioInputDevice(), kUsbMicrophone.id);
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());

    await(ada().ownMedia()->setMicrophone(true, CallOwnMedia::SwitchedBy::user));
    await(ada().ownMedia()->selectMicrophone(Computer::kMicrophone.id));
    settle();

    EXPECT_EQ(roomOf(ada()).audioInputDevice(), Computer::kMicrophone.id);
    EXPECT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
    // The built-in microphone chosen by its id is stored as that id, which differs from following
    // the system default, stored as nullopt.
    EXPECT_EQ(storedSettings().micId, Computer::kMicrophone.id);
}

// Ada and Bo are in the call, each with a microphone on.
class CallDeafening : public CallDevices
{
protected:
    void SetUp() override
    {
        CallDevices::SetUp();
        joinAda();
        bo = engineFor(QStringLiteral("tok-bo"));
        ASSERT_TRUE(await(bo->join(roomId)));
        // playedVolume() gives -1 until Bo's audio track is listed, so no test deafens Ada before
        // there is something to silence.
        ASSERT_TRUE(waitUntil([&] { return playedVolume(ada(), boId) == 1.0; }));
    }

    void TearDown() override
    {
        // Without this, Bo's engine would live on until the fixture's destructor, after the base
        // class has torn down.
        bo.reset();
        CallDevices::TearDown();
    }

    std::unique_ptr<CallSession> bo;
};

class CallDeafeningMicrophone : public CallDeafening, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CallDeafeningMicrophone, UndeafeningBringsBackTheMicrophoneAsItWas)
{
    const bool microphoneWasOn = GetParam();
    await(ada().ownMedia()->setMicrophone(microphoneWasOn, CallOwnMedia::SwitchedBy::user));

    await(ada().ownMedia()->setDeafened(true));
    settle();

    EXPECT_TRUE(ada().ownMedia()->isDeafened());
    // Off in both cases; only the state after undeafening tells them apart.
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());
    EXPECT_EQ(playedVolume(ada(), boId), 0.0);

    await(ada().ownMedia()->setDeafened(false));
    settle();

    EXPECT_FALSE(ada().ownMedia()->isDeafened());
    EXPECT_EQ(ada().ownMedia()->isMicrophoneEnabled(), microphoneWasOn);
    EXPECT_EQ(playedVolume(ada(), boId), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Devices, CallDeafeningMicrophone, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "MicrophoneOn" : "MicrophoneOff"; });

TEST_F(CallDeafening, EveryoneComesBackAtTheirOwnVolume)
{
    // Differs from the usual 1.0, so a plain reset to full volume would not pass.
    ada().roster()->setVolume(2.5, boId);

    await(ada().ownMedia()->setDeafened(true));
    // Deafening twice must not save the volumes twice: the second call would record 0.0 and
    // undeafening would then bring back silence instead of 2.5.
    await(ada().ownMedia()->setDeafened(true));
    EXPECT_EQ(ada().roster()->volume(boId), 0.0);
    await(ada().ownMedia()->setDeafened(false));

    EXPECT_EQ(ada().roster()->volume(boId), 2.5);
    EXPECT_EQ(playedVolume(ada(), boId), 2.5);
}

TEST_F(CallDeafening, SomeoneWhoJoinsWhileTheUserIsDeafenedIsSilentToo)
{
    await(ada().ownMedia()->setDeafened(true));
    MediaParticipant carol {.identity = QStringLiteral("carol"), .name = QStringLiteral("Carol")};
    carol.tracks.append(
        MediaTrackPublication {.name = QStringLiteral("microphone"), .source = MediaTrackSource::microphone});
    hub.joinPuppet(roomId, carol);
    // Ada, Bo and Carol: the roster counts the user too.
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == 3; }));
    settle();

    EXPECT_EQ(playedVolume(ada(), QStringLiteral("carol")), 0.0);

    await(ada().ownMedia()->setDeafened(false));

    EXPECT_EQ(playedVolume(ada(), QStringLiteral("carol")), 1.0);
    EXPECT_EQ(playedVolume(ada(), boId), 1.0);
}

TEST_F(CallDeafening, UndeafeningWhenNotDeafenedTouchesNothing)
{
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    // Leaves a notice behind as a probe, since a microphone switch that works would clear it.
    roomOf(ada()).failNextEnables(MediaTrackSource::microphone, 2);
    await(ada().ownMedia()->setMicrophone(true, CallOwnMedia::SwitchedBy::user));
    const QString notice = ada().ownMedia()->deviceNotice();

    await(ada().ownMedia()->setDeafened(false));

    EXPECT_EQ(ada().ownMedia()->deviceNotice(), notice) << "no microphone switch ran";
    EXPECT_FALSE(ada().ownMedia()->isDeafened());
}

TEST_F(CallDeafening, LeavingEndsTheDeafening)
{
    await(ada().ownMedia()->setDeafened(true));

    await(ada().leave());

    EXPECT_FALSE(ada().ownMedia()->isDeafened());
    // Leaving ends the deafening without bringing the microphone back, unlike setDeafened(false).
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());
    EXPECT_FALSE(ada().ownMedia()->isCameraEnabled());
}

} // namespace
