#include "e2e/AppHarness.h"
#include "e2e/RecordingPanel.h"

#include "call/CallSession.h"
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

#include <list>
#include <memory>

namespace {

const QString kDemoUser = QStringLiteral("u-demo");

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

    LoopbackMediaRoom &guest(const QString &identity, const QString &name)
    {
        LoopbackMediaRoom &room = *guests.emplace_back(std::make_unique<LoopbackMediaRoom>(&hub));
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
    std::list<std::unique_ptr<LoopbackMediaRoom>> guests;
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

} // namespace
