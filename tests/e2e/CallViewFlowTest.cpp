/*
 * Exercises the call screen through the real application while other participants join the same
 * in-process hub as loopback rooms. The fixture signs in, finds the Lobby's id and opens that
 * room; the guests' address is built from that id, so signing in has to come before a guest joins.
 * The tests then change something on one side and poll with waitFor until the roster, the visible
 * items, the received frames or the played sound follow. Pictures are captured along the way,
 * while the pass or fail verdict rests on the assertions around them. Small probes measure image
 * sharpness, count rendered frames and track the microphone level.
 */
#include "e2e/AppHarness.h"
#include "e2e/RecordingPanel.h"

#include "call/CallSession.h"
#include "call/PresencePayload.h"
#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "service/AuthSession.h"
#include "shell/MenuBarController.h"
#include "shell/RootViewModel.h"
#include "support/Await.h"
#include "support/LoopbackMediaRoom.h"
#include "support/LoopbackMediaToken.h"
#include "ui/callwindow/ParticipantBubbleActions.h"
#include "workspace/PresenceController.h"
#include "workspace/PresenceStore.h"
#include "workspace/WorkspaceStore.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QMenu>
#include <QMutex>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTest>

#include <algorithm>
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
    // Returns false instead of asserting, so a caller can chain it and wrap the result in
    // ASSERT_TRUE. It ends on the workspace, before any call, which lets a test look at the room
    // cards first.
    bool signIn()
    {
        if (!launchAndFillInTheDemoAccount()) {
            return false;
        }
        pressReturn();
        // The comparison is exact: a demo workspace seeded with more or fewer than five rooms
        // would time out here. The name lookup below needs the loaded list.
        if (!waitFor([&] { return app().workspaces()->rooms().size() == 5; })) {
            return false;
        }
        for (const Room &room : app().workspaces()->rooms()) {
            if (room.name == QLatin1String("Lobby")) {
                lobby = room.id;
            }
        }
        return true;
    }

    bool joinTheLobby() { return signIn() && enterTheLobby(); }

    // Needs the id that signIn stored. The session is awaited before the screen, so a failure to
    // connect and a failure to show the call stop at different waits.
    bool enterTheLobby()
    {
        app().rootViewModel()->openRoom(lobby);
        return waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; })
            && waitFor([&] { return screen() == QLatin1String("call"); });
    }

    // With local media of its own, the guest really captures and plays.
    LoopbackMediaRoom &guest(const QString &identity, const QString &name, LocalMedia *media = nullptr)
    {
        // The list holds pointers, so the returned reference stays valid when more guests are
        // added. Without media of its own the room is built from the hub alone.
        LoopbackMediaRoom &room = *guests.emplace_back(media ? std::make_unique<LoopbackMediaRoom>(&hub, *media)
                                                             : std::make_unique<LoopbackMediaRoom>(&hub));
        // Blocks until the connection attempt is over, so the caller can publish from the room at
        // once. The roster in the app may still lag behind, which is why the tests wait for it
        // separately.
        await(room.connectToRoom(LoopbackMediaHub::address(lobby), LoopbackMediaToken {identity, name}.encoded()));
        return room;
    }

    // Gives null when nobody in the roster has this identity, so check the result before
    // dereferencing it.
    const CallParticipant *participant(const QString &identity)
    {
        for (const CallParticipant &each : app().call()->roster()->participants()) {
            if (each.id == identity) {
                return &each;
            }
        }
        return nullptr;
    }

    // An item that does not exist yet counts as hidden, so waits can poll before the view has
    // created it. Opacity plays no part: an item still fading or sliding in already counts as
    // shown.
    bool isShown(const QString &objectName)
    {
        QQuickItem *found = item(objectName);
        return found && found->isVisible();
    }

    // Opens the chat, takes its picture once it has slid in, and closes it.
    void captureTheChat()
    {
        click(QStringLiteral("chatControl"));
        ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("chatPanel")); }));
        // The panel reports itself visible as soon as it starts to slide, so only a pause gets the
        // finished position into the picture.
        QTest::qWait(400);
        capture(QStringLiteral("chat"));
        click(QStringLiteral("closeChat"));
        ASSERT_TRUE(waitFor([&] { return !isShown(QStringLiteral("chatPanel")); }));
    }

    QString lobby;
    // A second computer in this process, with the test devices only.
    ListedDeviceSource guestComputer;
    TestDeviceSource guestDevices {guestComputer, TestDeviceSource::Offer::always};
    LocalMedia guestMedia {guestDevices};
    // Declared last so that the rooms are destroyed first: members go in reverse order, and a room
    // may still use guestMedia, which in turn was built on guestDevices and guestComputer.
    std::list<std::unique_ptr<LoopbackMediaRoom>> guests;
};

// How sharp a frame is: the mean brightness step between neighbouring
// pixels, which a blur lowers.
double sharpness(const QImage &frame)
{
    // One byte per pixel, so row[x] below is the brightness itself. The frame must not be empty:
    // with no pixels the result is 0 / 0, which is not a number and fails any comparison.
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    double steps = 0;
    // Every second row is enough for a mean and halves the work. Steps are taken along the row, so
    // purely horizontal stripes would measure as flat.
    for (int y = 0; y < grey.height(); y += 2) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 1; x < grey.width(); ++x) {
            steps += std::abs(int(row[x]) - int(row[x - 1]));
        }
    }
    // Divides by the pixels visited, counting one step per pixel: 1280 x 720 gives 360 rows and a
    // divisor of 460800. A plain fill scores 0, and columns alternating between 0 and 255 score
    // almost 255.
    return steps / (double(grey.width()) * grey.height() / 2);
}

// Keeps the newest frame a video track rendered, taken on the thread that
// renders it: frames are counted as they are made, so a frame counted after a
// change was made after it, however far the main thread lags behind the camera
// (it gets each frame on a later turn of its event loop, and on a loaded
// machine several frames may wait there).
class FrameWatch : public QObject
{
public:
    // The track must exist. The slot captures the shared state and not this object, so a call
    // already running on the camera's thread keeps valid memory even if the watch is destroyed
    // meanwhile.
    explicit FrameWatch(MediaVideoTrack *track)
    {
        // The frames are shared with the camera's thread, which may still be
        // rendering one while this object goes.
        connect(
            track, &MediaVideoTrack::frameRendered, this,
            [seen = m_seen](const QImage &frame) {
                // Frame and count change under one lock, so a reader that sees a count can also
                // read the frame that belongs to it or a newer one.
                QMutexLocker lock(&seen->lock);
                seen->newest = frame;
                ++seen->count;
            },
            Qt::DirectConnection);
    }

    QImage newest() const
    {
        QMutexLocker lock(&m_seen->lock);
        return m_seen->newest;
    }

    // Read the count first and newest() afterwards. The two take the lock separately, so a frame
    // may arrive in between, but then the picture is newer than the count and not older.
    int count() const
    {
        QMutexLocker lock(&m_seen->lock);
        return m_seen->count;
    }

private:
    struct Seen
    {
        QMutex lock;
        QImage newest;
        int count = 0;
    };
    // Constness of the pointer does not reach what it points to, so the const readers can lock the
    // mutex without it being mutable.
    std::shared_ptr<Seen> m_seen = std::make_shared<Seen>();
};

// The loudness of what a microphone sent, over its last fifth of a second.
class SentLevel
{
public:
    // Registers for the microphone's sound as long as this object lives. Each delivered block
    // replaces the previous value, so rms() describes the latest block and not an average since
    // the start.
    explicit SentLevel(LocalMedia &media)
        : m_media(media)
        , m_handle(media.addMicrophoneConsumer([this](const QByteArray &pcm) {
            const auto *samples = reinterpret_cast<const std::int16_t *>(pcm.constData());
            double sum = 0;
            // The size is in bytes and a sample takes two, so half of it is the number of samples.
            for (qsizetype i = 0; i < pcm.size() / 2; ++i) {
                sum += (samples[i] / 32768.0) * (samples[i] / 32768.0);
            }
            // The root of the mean square, on a scale where full amplitude is 1: samples of +3277
            // and -3277 give about 0.1. The lower bound of 1 makes an empty block count as silence
            // instead of dividing by zero.
            m_rms.store(std::sqrt(sum / std::max<qsizetype>(1, pcm.size() / 2)));
        }))
    {
    }
    // The consumer captures this object, so it has to be removed before the object goes. The media
    // must therefore outlive the probe.
    ~SentLevel() { m_media.removeMicrophoneConsumer(m_handle); }
    double rms() const { return m_rms.load(); }

private:
    LocalMedia &m_media;
    const int m_handle;
    // Atomic because the consumer writes it while the test polls it, possibly from different
    // threads.
    std::atomic<double> m_rms = 0;
};

// Walks one call through its visible states in order. Each step closes or undoes what it opened,
// because the next one relies on the bubble field or the controls being back.
TEST_F(CallViewFlow, TheCallWindowShowsThePartyTheChatASharesAndItsNotices)
{
    ASSERT_TRUE(joinTheLobby());
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("bubble:") + kDemoUser); }));
    EXPECT_TRUE(isShown(QStringLiteral("callDock")));
    capture(QStringLiteral("alone"));

    guest(QStringLiteral("u-mira"), QStringLiteral("Mira Okafor"));
    guest(QStringLiteral("u-jon"), QStringLiteral("Jon"));
    LoopbackMediaRoom &sharer = guest(QStringLiteral("u-lea"), QStringLiteral("Léa Dubois-Marchand"));
    // The demo user and three guests. The roster fills before the view has built its items, so the
    // last guest's bubble is awaited as well.
    ASSERT_TRUE(waitFor([&] { return app().call()->roster()->participants().size() == 4; }));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("bubble:u-lea")); }));
    capture(QStringLiteral("party"));

    // A failed ASSERT inside the helper only returns from the helper; this wrapper makes it end
    // the test too.
    ASSERT_NO_FATAL_FAILURE(captureTheChat());

    MediaVideoTrack screenTrack {QStringLiteral("screen-share-lea"), MediaTrackSource::screenShare};
    const MediaTrackPublication published = await(sharer.publishVideoTrack(&screenTrack, {}));
    // The stage appears on publication, before there is a picture, so the frame is pushed
    // afterwards and the capture shows it.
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
    // Sets the pending removal directly on the roster, so the dialog is tested without going
    // through a menu.
    app().call()->roster()->setPendingRemoval(ParticipantBubbleActions::menuModel(*mira));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("removeParticipantModal")); }));
    // Once it has faded in.
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("removeParticipantModal"))->opacity() == 1; }));
    capture(QStringLiteral("removal"));
    click(QStringLiteral("removeCancel"));
    ASSERT_TRUE(waitFor([&] { return !isShown(QStringLiteral("removeParticipantModal")); }));

    // Cuts off the demo user alone; the guests stay connected to the hub. After the restore, the
    // session state and the banner are awaited separately because the view follows the state.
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
    // Installed before the switch, so the click shows this recorder. It is a local object and the
    // app outlives it, hence the reset to null at the end.
    app().setFloatingPanel(&panel);
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("switchControl")); }));

    click(QStringLiteral("switchControl"));
    // Checked without waiting: the click has to store the mode, show the panel and hide the window
    // before it returns.
    EXPECT_EQ(app().callViewPreference().mode(), CallViewMode::dock);
    EXPECT_TRUE(panel.visible);
    EXPECT_FALSE(window().isVisible());

    app().call()->messages()->setChatRequested(true);
    // The flag is a request and not a state: whoever handles it clears it, so it already reads
    // false right after being set.
    EXPECT_FALSE(app().call()->messages()->isChatRequested()) << "the call view took the request";
    app().setFloatingPanel(nullptr);
}

// The shell joins the bubble photo to the account: the picture is encoded as
// the profile card encodes a chosen one, and the saved photo is the avatar.
TEST_F(CallViewFlow, APhotoFromTheOwnBubbleBecomesTheAccountsAvatar)
{
    ASSERT_TRUE(joinTheLobby());
    // Both callbacks are set from outside the shot taker, so their presence is asserted before
    // they are called.
    ASSERT_TRUE(app().call()->shotTaker()->encodeShot);
    ASSERT_TRUE(app().call()->shotTaker()->onAvatarCaptured);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(20, 140, 150));
    const QString payload = app().call()->shotTaker()->encodeShot(picture);
    EXPECT_TRUE(payload.startsWith(QStringLiteral("data:image/jpeg;base64,")));

    const std::optional<QString> key = await(app().call()->shotTaker()->onAvatarCaptured(payload));

    EXPECT_EQ(requestsTo("PUT", QStringLiteral("/me/avatar")).size(), 1);
    ASSERT_TRUE(key);
    // Asserted before the next line dereferences it. Comparing its avatar with the returned key
    // shows that the session holds the new picture and not just that the upload went through.
    ASSERT_TRUE(app().session().state().user());
    EXPECT_EQ(app().session().state().user()->avatarUrl, key) << "the account was read again";
}

TEST_F(CallViewFlow, TheOwnCameraShowsTheTestPatternReachesTheOthersAndIsBlurredForThem)
{
    ASSERT_TRUE(joinTheLobby());
    LoopbackMediaRoom &bob = guest(QStringLiteral("u-bob"), QStringLiteral("Bob"), &guestMedia);
    ASSERT_TRUE(waitFor([&] { return app().call()->roster()->participants().size() == 2; }));
    await(app().call()->ownMedia()->setCamera(true));
    ASSERT_TRUE(waitFor([&] { return app().call()->ownMedia()->isCameraEnabled(); }))
        << app().call()->ownMedia()->deviceNotice().toStdString();

    // What Bob receives is the demo user's camera, processed as published.
    QPointer<MediaVideoTrack> received;
    // The demo user is Bob's sole remote participant, so index 0 is enough, and value(0) yields an
    // empty entry while nobody is there. Muted tracks are passed over until the camera really
    // sends.
    ASSERT_TRUE(waitFor([&] {
        for (const MediaTrackPublication &track : bob.remoteParticipants().value(0).tracks) {
            if (track.source == MediaTrackSource::camera && !track.isMuted) {
                received = track.videoTrack;
            }
        }
        return received != nullptr;
    }));
    FrameWatch atBob(received);
    ASSERT_TRUE(waitFor([&] { return atBob.count() > 10; }));
    const QImage first = atBob.newest();
    // Compares whole pictures, so a frozen source that repeats one frame would time out here.
    ASSERT_TRUE(waitFor([&] { return atBob.newest() != first; })) << "the pattern moves";
    EXPECT_EQ(first.size(), QSize(1280, 720));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("bubble:") + kDemoUser); }));
    QTest::qWait(300);
    capture(QStringLiteral("own-camera"));

    // Measured before the effect is applied, as the baseline for the ratio below.
    const double unblurred = sharpness(atBob.newest());
    CameraEffectsPreferences blurred;
    blurred.background = BackgroundEffect::blur();
    app().call()->cameraEffects()->apply(blurred);
    // Frames already on their way may still be sharp, so a few are let pass. If 40 were counted
    // when the effect was applied, the limit is 45 and the check waits for the 46th.
    const int blurredFrom = atBob.count() + 5;
    ASSERT_TRUE(waitFor([&] { return atBob.count() > blurredFrom; }));
    // A ratio and not a fixed value, since the moving pattern has no constant sharpness. A
    // baseline of 5.0 requires less than 4.0.
    EXPECT_LT(sharpness(atBob.newest()), unblurred * 0.8) << "the published frames are blurred";
    capture(QStringLiteral("own-camera-blurred"));
    // Back to default preferences, so the photo below is taken without the blur asked for above.
    app().call()->cameraEffects()->apply({});

    // The bubble photo takes a real frame of the camera and shows it.
    app().call()->shotTaker()->startWithCamera();
    ASSERT_TRUE(waitFor([&] { return app().call()->shotTaker()->state().isReview(); }))
        << app().call()->shotTaker()->state().kindName().toStdString();
    const QImage photo = app().call()->shotTaker()->state().preview();
    // Must come before the sharpness check, which has no meaningful result for a null image.
    ASSERT_FALSE(photo.isNull());
    EXPECT_GT(sharpness(photo), 0.05) << "a picture, not an empty frame";
    QTest::qWait(300);
    capture(QStringLiteral("photo-review"));
    app().call()->shotTaker()->dismiss();

    await(app().call()->ownMedia()->setCamera(false));
    EXPECT_EQ(localMedia()->cameraTrack(), nullptr) << "the camera is closed";
}

TEST_F(CallViewFlow, AGuestsToneIsHeardAtItsLevelHalfAsLoudAtHalfVolumeAndNotWhileDeafened)
{
    ASSERT_TRUE(joinTheLobby());
    SentLevel sent(guestMedia);
    LoopbackMediaRoom &bob = guest(QStringLiteral("u-bob"), QStringLiteral("Bob"), &guestMedia);
    await(bob.setMicrophoneEnabled(true));
    // The microphone is the first track Bob publishes, so once enabling it has finished, index 0
    // holds its id. The listening side looks up the level by that id.
    const QString sid = bob.localParticipant()->tracks.value(0).sid;
    LocalMedia &here = *localMedia();
    // Noise suppression lowers the tone over a second or so, and what is heard
    // follows what is sent a little later: compare them once both have settled.
    const auto heardAt = [&](double share) {
        return waitFor([&] {
            // Read once, so that the floor, the target and the tolerance all refer to the same
            // moment.
            const double sentNow = sent.rms();
            // Allows 30 percent either way. With 0.1 sent, full volume accepts 0.07 to 0.13 and
            // half volume 0.035 to 0.065, so the two ranges cannot be confused. The floor rules
            // out a match on near silence.
            return sentNow > 0.005 && std::abs(here.playoutLevel(sid) - sentNow * share) < sentNow * share * 0.3;
        });
    };
    EXPECT_TRUE(heardAt(1.0)) << "heard " << here.playoutLevel(sid) << " of " << sent.rms();

    app().call()->roster()->setVolume(0.5, QStringLiteral("u-bob"));
    EXPECT_TRUE(heardAt(0.5)) << "heard " << here.playoutLevel(sid) << " of " << sent.rms();

    await(app().call()->ownMedia()->setDeafened(true));
    EXPECT_TRUE(waitFor([&] { return here.playoutLevel() < 0.005; })) << "nothing is played while deafened";
    // Expecting half again, and not full, checks that deafening leaves the volume set for Bob
    // untouched.
    await(app().call()->ownMedia()->setDeafened(false));
    EXPECT_TRUE(heardAt(0.5)) << "heard " << here.playoutLevel(sid) << " of " << sent.rms();
}

// People as others see them, with names, reactions and messages written as
// anyone may write them: colour emoji, a family sequence and flags, CJK,
// Arabic and Hebrew, stacked combining marks, and control characters (a bell,
// a tab, a line break, escape codes and direction overrides).
struct Stranger
{
    const char *identity;
    const char *name;
    const char *reaction;
    const char *says;
};

// The order matters: the drawing test picks the family entry by index 1 and the control character
// entry by index 6. Add new entries at the end.
const Stranger kStrangers[] = {
    {"u-sam", "Sam 🎉 Lee", "👍", "Great talk 🎉🎉 ❤️ 😂"},
    {"u-family", "👩‍👩‍👧 Family 🇯🇵", "👩‍👩‍👧",
     "🇯🇵 🇫🇷 🏳️‍🌈 👨🏽‍💻"},
    {"u-sakura", "山田 さくら", "漢", "こんにちは、元気ですか？ 你好吗"},
    {"u-maryam", "مريم الحسن", "🇯🇵", "مرحبا بالجميع 👋 שלום"},
    {"u-david", "דוד כהן ❤️", "❤️", "שלום עולם, hello 123"},
    {"u-zalgo", "Z\u0335\u0322\u034Ea\u0337\u031Bl\u0336g\u0338o\u0334 Zoe\u0308", "e\u0301",
     "Z\u0335\u0322a\u0337\u031Bl\u0336g\u0338o\u0334 t\u0337e\u0338x\u0335t\u0336"},
    {"u-control", "Bell\a Tab\tLine\nBreak \u202Eevil\u202C", "🔥",
     "bell\a esc\x1b[31m red\x01 \u200F\u202Ereversed\u202C \u2066isolated\u2069"},
};

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// A chat message of the call's room as the presence channel delivers it.
QJsonObject chatFrom(const QString &roomId, const Stranger &author, int index)
{
    // The index makes the message ids distinct, from m1 upwards, so the messages can be told apart
    // although they are created almost at the same time.
    const QJsonObject message {
        {QStringLiteral("id"), QStringLiteral("m%1").arg(index)},
        {QStringLiteral("roomId"), roomId},
        {QStringLiteral("userId"), utf8(author.identity)},
        {QStringLiteral("authorIdentity"), utf8(author.identity)},
        {QStringLiteral("body"), utf8(author.says)},
        {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
    };
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("message"), message}};
}

// A menu shows each entry on one line: no tab starts a shortcut's column and
// no line break spills over the next entry.
void expectOneLineEntries(const QWidget &menu)
{
    // Looks at the menu's own entries and does not descend into submenus.
    for (const QAction *entry : menu.actions()) {
        const QString text = entry->text();
        // Tab, line break, bell and escape are in this category. Direction overrides such as
        // U+202E are format characters, a different category, and may remain in the text.
        const bool hasControls = std::any_of(
            text.begin(), text.end(), [](QChar character) { return character.category() == QChar::Other_Control; });
        EXPECT_FALSE(hasControls) << qPrintable(text);
    }
}

// Colour emoji once crashed the render thread where a view drew them as
// styled text. The views are drawn for real, each one written as a PNG: the
// ctest entry runs this on an X server with OpenGL, the renderer users have.
TEST_F(CallViewFlow, TextFromOtherPeopleIsDrawnInEveryViewThatShowsIt)
{
    // The names, accounts and seats are put into the fake services before signing in, so the app
    // meets them in its very first load.
    FakeWorkspaceState &state = service.workspaceState();
    FakeWorkspace *office = state.workspaceBySlug(QStringLiteral("northwind"));
    ASSERT_NE(office, nullptr);
    office->name = QStringLiteral("北風 Studio 🌬️ استوديو");
    state.roomBySlug(office->id, QStringLiteral("coffee"))->name = QStringLiteral("☕ コーヒー\tקפה\nقهوة 🇮🇹");
    const QString lobbyId = state.roomBySlug(office->id, QStringLiteral("lobby"))->id;
    for (const Stranger &stranger : kStrangers) {
        auth.addAccount({.id = utf8(stranger.identity),
                         .email = utf8(stranger.identity) + QStringLiteral("@plendix.test"),
                         .password = QStringLiteral("demo"),
                         .name = utf8(stranger.name)});
        state.addMember(office->id, utf8(stranger.identity), FakeRole::member);
        service.presence().seat(office->id, lobbyId, utf8(stranger.identity));
    }

    ASSERT_TRUE(signIn());
    // The renderer is checked only when a backend was requested through the environment; elsewhere
    // the test runs with whatever is available.
    if (qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        ASSERT_EQ(window().rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL)
            << "drawn by the hardware path, not the software renderer it falls back to";
    }
    // The demo user has not entered the room yet, so the occupants are exactly the seated
    // strangers.
    ASSERT_TRUE(waitFor([&] {
        return app().presence()->store()->occupants().value(lobby).size() == qsizetype(std::size(kStrangers));
    }));
    QTest::qWait(300);
    capture(QStringLiteral("room-cards"));
    app().menuBar()->rebuild();
    // The menu is never popped up here, so it has to be given its size before it can be drawn into
    // a picture.
    app().menuBar()->menu()->adjustSize();
    capture(QStringLiteral("tray-menu"), *app().menuBar()->menu());
    expectOneLineEntries(*app().menuBar()->menu());

    ASSERT_TRUE(enterTheLobby());
    QList<LoopbackMediaRoom *> strangers;
    for (const Stranger &stranger : kStrangers) {
        strangers.append(&guest(utf8(stranger.identity), utf8(stranger.name)));
    }
    const qsizetype everyone = std::size(kStrangers) + 1;
    ASSERT_TRUE(waitFor([&] { return app().call()->roster()->participants().size() == everyone; }));
    // Sends one reaction per guest and waits until all seven are present at once. Reactions fade,
    // so the last has to arrive before the first is gone.
    const auto react = [&] {
        for (qsizetype index = 0; index < strangers.size(); ++index) {
            const QByteArray payload = PresencePayload::reaction(utf8(kStrangers[index].reaction)).encoded();
            await(strangers.at(index)->publishData(payload, QString(), false));
        }
        return waitFor([&] { return app().call()->presence()->reactions().size() == strangers.size(); });
    };
    ASSERT_TRUE(react());
    QTest::qWait(300);
    capture(QStringLiteral("bubbles-reactions"));

    // The names over the faces once the reactions have faded.
    ASSERT_TRUE(waitFor([&] { return app().call()->presence()->reactions().isEmpty(); }));
    const QString sam = QStringLiteral("bubble:u-sam");
    QTest::mouseMove(&window(), item(sam)->mapToScene(item(sam)->boundingRect().center()).toPoint());
    ASSERT_TRUE(waitFor([&] {
        // Searched below Sam's bubble, because other bubbles can hold an item of the same name.
        // Full opacity means that the fade is over.
        const QQuickItem *name = itemBelow(item(sam), QStringLiteral("hoverName"));
        return name && name->opacity() == 1;
    }));
    capture(QStringLiteral("hover-name"));

    QQuickItem *control = item(QStringLiteral("bubble:u-control"));
    QTest::mouseClick(&window(), Qt::RightButton, {}, control->mapToScene(control->boundingRect().center()).toPoint());
    // The menu is a widget with its own window, outside the Quick scene, so it is found through
    // the application and captured separately.
    ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() != nullptr; }));
    capture(QStringLiteral("participant-menu"), *QApplication::activePopupWidget());
    expectOneLineEntries(*QApplication::activePopupWidget());
    // An open popup takes the mouse input, so it has to go before the later clicks.
    QApplication::activePopupWidget()->close();

    const QString workspace = app().workspaces()->selected()->id;
    int sent = 0;
    for (const Stranger &stranger : kStrangers) {
        // The counter serves as the message index and, after the loop, as the number of messages
        // to expect.
        service.presence().broadcast(workspace, QStringLiteral("message:new"), chatFrom(lobby, stranger, ++sent));
    }
    // A typing notice adds no message, so the count awaited below stays at the seven sent above.
    // The name carries a tab and a line break into the typing line.
    service.presence().broadcast(workspace, QStringLiteral("chat:typing"),
                                 QJsonObject {{QStringLiteral("roomId"), lobby},
                                              {QStringLiteral("userId"), QStringLiteral("u-control")},
                                              {QStringLiteral("name"), utf8(kStrangers[6].name)}});
    ASSERT_TRUE(waitFor([&] { return app().call()->chat()->messages().size() == sent; }));
    ASSERT_NO_FATAL_FAILURE(captureTheChat());

    MediaVideoTrack screenTrack {QStringLiteral("screen-share-family"), MediaTrackSource::screenShare};
    const MediaTrackPublication published = await(strangers.at(1)->publishVideoTrack(&screenTrack, {}));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("shareStage")); }));
    QImage desktop(1280, 720, QImage::Format_RGB32);
    desktop.fill(QColor(46, 84, 120));
    screenTrack.pushFrame(desktop);
    ASSERT_TRUE(react());
    QTest::qWait(300);
    capture(QStringLiteral("share-stage-rail"));
    await(strangers.at(1)->unpublishTrack(published.sid));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("bubbleField")); }));

    click(QStringLiteral("switchControl"));
    QQuickView *panel = nullptr;
    // The view may not exist right after the click, so the pointer is fetched anew on each poll
    // and checked before use.
    ASSERT_TRUE(waitFor([&] {
        panel = floatingPanelView();
        return panel && panel->isVisible();
    }));
    ASSERT_TRUE(react());
    // The panel uses the same object names as the main window, so the search starts at the panel's
    // own root.
    QQuickItem *floatingSam = itemBelow(panel->rootObject(), sam);
    ASSERT_NE(floatingSam, nullptr);
    QTest::mouseMove(panel, floatingSam->mapToScene(floatingSam->boundingRect().center()).toPoint());
    QTest::qWait(400);
    capture(QStringLiteral("floating-panel"), *panel);
    // Calls the method on the panel's object instead of clicking. The main window has to be
    // visible again before its leave control can be used.
    QMetaObject::invokeMethod(panel->rootObject()->property("pills").value<QObject *>(), "pressFullSize");
    ASSERT_TRUE(waitFor([&] { return window().isVisible(); }));

    click(QStringLiteral("leaveControl"));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
}

} // namespace
