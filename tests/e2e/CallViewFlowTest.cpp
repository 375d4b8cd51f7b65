#include "e2e/AppHarness.h"
#include "e2e/RecordingPanel.h"

#include "call/CallSession.h"
#include "platform/devices/ListedDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/localmedia/TestDeviceSource.h"
#include "platform/mediaroom/LoopbackMediaRoom.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "service/AuthSession.h"
#include "shell/RootViewModel.h"
#include "support/Await.h"
#include "ui/call/ParticipantBubbleActions.h"
#include "workspace/WorkspaceStore.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <atomic>
#include <cmath>
#include <list>
#include <memory>

namespace {

// The demo user in the Lobby's call through the real shell and main window;
// more people join as bare media rooms on the same hub.
class CallViewFlow : public AppHarness
{
protected:
    bool joinTheLobby()
    {
        if (!launchAndFillInTheDemoAccount()) {
            return false;
        }
        pressReturn();
        if (!waitFor([&] { return app().workspaces()->rooms().size() == 5; })) {
            return false;
        }
        for (const Room &room : app().workspaces()->rooms()) {
            if (room.name == QLatin1String("Lobby")) {
                lobby = room.id;
            }
        }
        app().rootViewModel()->openRoom(lobby);
        return waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; })
            && waitFor([&] { return screen() == QLatin1String("call"); });
    }

    // With local media of its own, the guest really captures and plays.
    LoopbackMediaRoom &guest(const QString &identity, const QString &name, LocalMedia *media = nullptr)
    {
        LoopbackMediaRoom &room = *guests.emplace_back(media ? std::make_unique<LoopbackMediaRoom>(&hub, *media)
                                                             : std::make_unique<LoopbackMediaRoom>(&hub));
        await(room.connectToRoom(LoopbackMediaHub::address(lobby), QStringLiteral("tok-") + identity, identity, name));
        return room;
    }

    const CallParticipant *participant(const QString &identity)
    {
        for (const CallParticipant &each : app().call()->participants()) {
            if (each.id == identity) {
                return &each;
            }
        }
        return nullptr;
    }

    bool isShown(const QString &objectName)
    {
        QQuickItem *found = item(objectName);
        return found && found->isVisible();
    }

    QString lobby;
    // A second computer in this process, with the test devices only.
    ListedDeviceSource guestComputer;
    TestDeviceSource guestDevices {guestComputer, TestDeviceSource::Offer::always};
    LocalMedia guestMedia {guestDevices};
    std::list<std::unique_ptr<LoopbackMediaRoom>> guests;
};

// How sharp a frame is: the mean brightness step between neighbouring
// pixels, which a blur lowers.
double sharpness(const QImage &frame)
{
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    double steps = 0;
    for (int y = 0; y < grey.height(); y += 2) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 1; x < grey.width(); ++x) {
            steps += std::abs(int(row[x]) - int(row[x - 1]));
        }
    }
    return steps / (double(grey.width()) * grey.height() / 2);
}

// Keeps the newest frame a video track rendered, taken on this thread.
class FrameWatch : public QObject
{
public:
    explicit FrameWatch(MediaVideoTrack *track)
    {
        connect(track, &MediaVideoTrack::frameRendered, this, [this](const QImage &frame) {
            newest = frame;
            ++count;
        });
    }
    QImage newest;
    int count = 0;
};

// The loudness of what a microphone sent, over its last fifth of a second.
class SentLevel
{
public:
    explicit SentLevel(LocalMedia &media)
        : m_media(media)
        , m_handle(media.addMicrophoneConsumer([this](const QByteArray &pcm) {
            const auto *samples = reinterpret_cast<const std::int16_t *>(pcm.constData());
            double sum = 0;
            for (qsizetype i = 0; i < pcm.size() / 2; ++i) {
                sum += (samples[i] / 32768.0) * (samples[i] / 32768.0);
            }
            m_rms.store(std::sqrt(sum / std::max<qsizetype>(1, pcm.size() / 2)));
        }))
    {
    }
    ~SentLevel() { m_media.removeMicrophoneConsumer(m_handle); }
    double rms() const { return m_rms.load(); }

private:
    LocalMedia &m_media;
    const int m_handle;
    std::atomic<double> m_rms = 0;
};

TEST_F(CallViewFlow, TheCallWindowShowsThePartyTheChatASharesAndItsNotices)
{
    ASSERT_TRUE(joinTheLobby());
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("bubble:") + kDemoUser); }));
    EXPECT_TRUE(isShown(QStringLiteral("callDock")));
    capture(QStringLiteral("alone"));

    guest(QStringLiteral("u-mira"), QStringLiteral("Mira Okafor"));
    guest(QStringLiteral("u-jon"), QStringLiteral("Jon"));
    LoopbackMediaRoom &sharer = guest(QStringLiteral("u-lea"), QStringLiteral("Léa Dubois-Marchand"));
    ASSERT_TRUE(waitFor([&] { return app().call()->participants().size() == 4; }));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("bubble:u-lea")); }));
    capture(QStringLiteral("party"));

    click(QStringLiteral("chatControl"));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("chatPanel")); }));
    QTest::qWait(400);
    capture(QStringLiteral("chat"));
    click(QStringLiteral("closeChat"));
    ASSERT_TRUE(waitFor([&] { return !isShown(QStringLiteral("chatPanel")); }));

    MediaVideoTrack screenTrack {QStringLiteral("screen-share-lea"), MediaTrackSource::screenShare};
    const MediaTrackPublication published = await(sharer.publishVideoTrack(&screenTrack, {}));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("shareStage")); }));
    QImage desktop(1280, 720, QImage::Format_RGB32);
    desktop.fill(QColor(46, 84, 120));
    screenTrack.pushFrame(desktop);
    EXPECT_FALSE(isShown(QStringLiteral("bubbleField")));
    capture(QStringLiteral("share"));
    await(sharer.unpublishTrack(published.sid));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("bubbleField")); }));

    const CallParticipant *mira = participant(QStringLiteral("u-mira"));
    ASSERT_NE(mira, nullptr);
    app().call()->setPendingRemoval(ParticipantBubbleActions::menuModel(*mira));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("removeParticipantModal")); }));
    // Once it has faded in.
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("removeParticipantModal"))->opacity() == 1; }));
    capture(QStringLiteral("removal"));
    click(QStringLiteral("removeCancel"));
    ASSERT_TRUE(waitFor([&] { return !isShown(QStringLiteral("removeParticipantModal")); }));

    hub.dropConnection(lobby, kDemoUser);
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("reconnectingBanner")); }));
    capture(QStringLiteral("reconnecting"));
    hub.restoreConnection(lobby, kDemoUser);
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    ASSERT_TRUE(waitFor([&] { return !isShown(QStringLiteral("reconnectingBanner")); }));

    click(QStringLiteral("leaveControl"));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
}

TEST_F(CallViewFlow, SwitchingToTheFloatingPanelRemembersItAndHidesTheWindow)
{
    ASSERT_TRUE(joinTheLobby());
    RecordingPanel panel;
    app().setFloatingPanel(&panel);
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("switchControl")); }));

    click(QStringLiteral("switchControl"));
    EXPECT_EQ(app().callViewPreference().mode(), CallViewMode::dock);
    EXPECT_TRUE(panel.visible);
    EXPECT_FALSE(window().isVisible());

    app().call()->setChatRequested(true);
    EXPECT_FALSE(app().call()->isChatRequested()) << "the call view took the request";
    app().setFloatingPanel(nullptr);
}

// The shell joins the bubble photo to the account: the picture is encoded as
// the profile card encodes a chosen one, and the saved photo is the avatar.
TEST_F(CallViewFlow, APhotoFromTheOwnBubbleBecomesTheAccountsAvatar)
{
    ASSERT_TRUE(joinTheLobby());
    ASSERT_TRUE(app().call()->encodeShot);
    ASSERT_TRUE(app().call()->onAvatarCaptured);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(20, 140, 150));
    const QString payload = app().call()->encodeShot(picture);
    EXPECT_TRUE(payload.startsWith(QStringLiteral("data:image/jpeg;base64,")));

    const std::optional<QString> key = await(app().call()->onAvatarCaptured(payload));

    EXPECT_EQ(requestsTo("PUT", QStringLiteral("/me/avatar")).size(), 1);
    ASSERT_TRUE(key);
    ASSERT_TRUE(app().session().state().user());
    EXPECT_EQ(app().session().state().user()->avatarUrl, key) << "the account was read again";
}

TEST_F(CallViewFlow, TheOwnCameraShowsTheTestPatternReachesTheOthersAndIsBlurredForThem)
{
    ASSERT_TRUE(joinTheLobby());
    LoopbackMediaRoom &bob = guest(QStringLiteral("u-bob"), QStringLiteral("Bob"), &guestMedia);
    ASSERT_TRUE(waitFor([&] { return app().call()->participants().size() == 2; }));
    await(app().call()->setCamera(true));
    ASSERT_TRUE(app().call()->isCameraEnabled()) << app().call()->deviceNotice().toStdString();

    // What Bob receives is the demo user's camera, processed as published.
    QPointer<MediaVideoTrack> received;
    ASSERT_TRUE(waitFor([&] {
        for (const MediaTrackPublication &track : bob.remoteParticipants().value(0).tracks) {
            if (track.source == MediaTrackSource::camera && !track.isMuted) {
                received = track.videoTrack;
            }
        }
        return received != nullptr;
    }));
    FrameWatch atBob(received);
    ASSERT_TRUE(waitFor([&] { return atBob.count > 10; }));
    const QImage first = atBob.newest;
    ASSERT_TRUE(waitFor([&] { return atBob.newest != first; })) << "the pattern moves";
    EXPECT_EQ(first.size(), QSize(1280, 720));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("bubble:") + kDemoUser); }));
    QTest::qWait(300);
    capture(QStringLiteral("own-camera"));

    const double unblurred = sharpness(atBob.newest);
    CameraEffectsPreferences blurred;
    blurred.background = BackgroundEffect::blur();
    app().call()->applyCameraEffects(blurred);
    const int blurredFrom = atBob.count + 5;
    ASSERT_TRUE(waitFor([&] { return atBob.count > blurredFrom; }));
    EXPECT_LT(sharpness(atBob.newest), unblurred * 0.8) << "the published frames are blurred";
    capture(QStringLiteral("own-camera-blurred"));
    app().call()->applyCameraEffects({});

    // The bubble photo takes a real frame of the camera and shows it.
    app().call()->startShot();
    ASSERT_TRUE(waitFor([&] { return app().call()->shot().isReview(); }))
        << app().call()->shot().kindName().toStdString();
    const QImage photo = app().call()->shot().preview();
    ASSERT_FALSE(photo.isNull());
    EXPECT_GT(sharpness(photo), 0.05) << "a picture, not an empty frame";
    QTest::qWait(300);
    capture(QStringLiteral("photo-review"));
    app().call()->dismissShot();

    await(app().call()->setCamera(false));
    EXPECT_EQ(app().localMedia()->cameraTrack(), nullptr) << "the camera is closed";
}

TEST_F(CallViewFlow, AGuestsToneIsHeardAtItsLevelHalfAsLoudAtHalfVolumeAndNotWhileDeafened)
{
    ASSERT_TRUE(joinTheLobby());
    SentLevel sent(guestMedia);
    LoopbackMediaRoom &bob = guest(QStringLiteral("u-bob"), QStringLiteral("Bob"), &guestMedia);
    await(bob.setMicrophoneEnabled(true));
    const QString sid = bob.localParticipant()->tracks.value(0).sid;
    LocalMedia &here = *app().localMedia();
    // Noise suppression lowers the tone over a second or so, and what is heard
    // follows what is sent a little later: compare them once both have settled.
    const auto heardAt = [&](double share) {
        return waitFor([&] {
            const double sentNow = sent.rms();
            return sentNow > 0.005 && std::abs(here.playoutLevel(sid) - sentNow * share) < sentNow * share * 0.3;
        });
    };
    EXPECT_TRUE(heardAt(1.0)) << "heard " << here.playoutLevel(sid) << " of " << sent.rms();

    app().call()->setVolume(0.5, QStringLiteral("u-bob"));
    EXPECT_TRUE(heardAt(0.5)) << "heard " << here.playoutLevel(sid) << " of " << sent.rms();

    await(app().call()->setDeafened(true));
    EXPECT_TRUE(waitFor([&] { return here.playoutLevel() < 0.005; })) << "nothing is played while deafened";
    await(app().call()->setDeafened(false));
    EXPECT_TRUE(heardAt(0.5)) << "heard " << here.playoutLevel(sid) << " of " << sent.rms();
}

} // namespace
