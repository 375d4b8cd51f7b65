/*
 * Checks how a participant is removed from a room, from the menu entry to the service's answer.
 * The entry itself sends nothing: it sets a pending removal on the call's roster, and
 * ParticipantRemoval shows its confirmation while one is set. Its remove() sends the request;
 * success clears the pending removal, a refusal keeps it and sets a failure. One test covers only
 * the choice of the failure's text, the others run on a call between Ada and Bo, one of them
 * through the QML modal.
 */
#include "ui/callwindow/ParticipantRemoval.h"

#include "ui/callwindow/AdaAndBoInACall.h"
#include "ui/callwindow/ParticipantBubbleActions.h"
#include "ui/kit/QmlScene.h"

#include <gtest/gtest.h>

namespace {

TEST(ParticipantRemovalMessage, ExplainsRefusalsByTheirCodeNeverByTheServicesWording)
{
    struct Case
    {
        std::optional<APIError> error;
        std::optional<QString> key;
    };
    const QString failed = QStringLiteral("room.participantMenu.removeFailed");
    // A known code comes before the status: a 403 with cannotRemoveCreator gets its own text, a
    // 403 without a code the one for removeNotAllowed. With an unknown code the status still
    // counts, as the 401 shows. "notInRoom" and "signInRequired" stand in the message's place here
    // and must not be taken for codes.
    const QList<Case> cases {
        {std::nullopt, std::nullopt},
        {APIError(403, "The creator stays", {}, QStringLiteral("cannotRemoveCreator")),
         QStringLiteral("room.participantMenu.removeCreatorProtected")},
        {APIError(400, "Leave instead", {}, QStringLiteral("cannotRemoveSelf")), failed},
        {APIError(423, "Locked", {}, QStringLiteral("roomLocked")), failed},
        {APIError(403, "notInRoom"), QStringLiteral("room.participantMenu.removeNotAllowed")},
        {APIError(401, "signInRequired", {}, QStringLiteral("somethingNew")),
         QStringLiteral("room.participantMenu.removeSignInRequired")},
        {APIError(0, "Not in a call"), failed},
        {APIError(0, "The network is down"), failed},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(ParticipantRemoval::messageKey(each.error), each.key)
            << (each.error ? each.error->message().toStdString() : "no error");
    }
}

class RemovalFlow : public AdaAndBoInACall
{
protected:
    // The participant menu's removal entry, as a bubble's menu runs it.
    static void askToRemove(CallSession &engine, const QString &identity)
    {
        const QList<CallParticipant> &roster = engine.roster()->participants();
        const auto entry = std::find_if(roster.cbegin(), roster.cend(),
                                        [&identity](const CallParticipant &each) { return each.id == identity; });
        // A failed assertion leaves only this helper, not the test that called it, so the
        // participant should be on the roster before the call.
        ASSERT_NE(entry, roster.cend()) << identity.toStdString();
        const ParticipantMenuModel model = ParticipantBubbleActions::menuModel(*entry);
        ParticipantBubbleActions::actions(engine, model, nullptr).remove();
    }

    QString removalPath(const QString &identity) const
    {
        // Has to equal the path the engine requests, because the tests count and delay requests by
        // it.
        return QStringLiteral("/rooms/%1/participants/%2").arg(roomId, identity);
    }
};

TEST_F(RemovalFlow, ConfirmingRemovesTheParticipantAndClosesTheConfirmation)
{
    ParticipantRemoval removal;
    removal.setSession(&ada());
    EXPECT_FALSE(removal.isShown());

    askToRemove(ada(), boId);
    ASSERT_TRUE(removal.isShown());
    EXPECT_EQ(removal.displayName(), ada().roster()->participants().at(1).displayName);

    // No events are processed between the two calls, so the second one comes while the first
    // request is still under way.
    removal.remove();
    removal.remove();
    EXPECT_TRUE(removal.isRemoving());
    ASSERT_TRUE(waitUntil([&] { return !ada().roster()->pendingRemoval(); }));
    EXPECT_FALSE(removal.isShown());
    EXPECT_FALSE(removal.isRemoving());
    EXPECT_EQ(requestsTo(removalPath(boId)), 1) << "a second press while the first runs sends nothing";
    EXPECT_FALSE(room().participants.contains(boId));
}

TEST_F(RemovalFlow, ARefusalStaysOpenWithItsExplanationAndASecondTryClearsIt)
{
    // Over the call's dark background, as the call window shows it.
    QmlScene scene(QStringLiteral("import QtQuick\nimport Plendix.Kit\nimport Plendix.CallWindow\n"
                                  "Rectangle { color: Tokens.bg\n"
                                  "RemoveParticipantModal { objectName: \"removal\"; anchors.fill: parent } }"),
                   {720, 480}, {QStringLiteral("qrc:/qt/qml")});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    scene.item(QStringLiteral("removal"))->setProperty("session", QVariant::fromValue(bo.get()));
    // The modal fades in; a picture is taken once it has.
    const auto faded = [&scene] {
        // The item is looked up on each try and used without a null check, so this may run only
        // once the modal exists.
        return waitUntil([&scene] { return scene.item(QStringLiteral("removeParticipantModal"))->opacity() == 1.0; });
    };
    // No removal is pending yet, and the modal is then not merely hidden: it does not exist.
    scene.settle();
    EXPECT_EQ(scene.item(QStringLiteral("removeParticipantModal")), nullptr);

    // Bo asks to remove Ada, who created the room.
    askToRemove(*bo, adaId);
    scene.settle();
    ASSERT_TRUE(scene.item(QStringLiteral("removeParticipantModal")));
    EXPECT_EQ(scene.item(QStringLiteral("title"))->property("text").toString(),
              QStringLiteral("Remove %1?").arg(bo->roster()->participants().at(1).displayName));
    EXPECT_FALSE(scene.item(QStringLiteral("removeFailure"))->isVisible());
    ASSERT_TRUE(faded());
    scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/remove-participant-asking.png"));

    scene.pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return scene.item(QStringLiteral("removeFailure"))->isVisible(); }));
    EXPECT_EQ(scene.item(QStringLiteral("removeFailure"))->property("text").toString(),
              QStringLiteral("The room\u2019s creator cannot be removed."));
    EXPECT_TRUE(bo->roster()->pendingRemoval()) << "a refusal leaves the confirmation open";
    scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/remove-participant-refused.png"));

    // Set before the click that sends the request. The 300 ms leave time to check the state in
    // between: no old failure text, Cancel disabled, Escape without effect.
    service.delay("DELETE", removalPath(adaId), std::chrono::milliseconds(300));
    scene.click(scene.item(QStringLiteral("removeConfirm")));
    EXPECT_FALSE(scene.item(QStringLiteral("removeFailure"))->isVisible()) << "the second try starts without it";
    EXPECT_FALSE(scene.item(QStringLiteral("removeCancel"))->isEnabled());
    scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/remove-participant-removing.png"));
    scene.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(bo->roster()->pendingRemoval()) << "Escape does not cancel while a request runs";
    // The click had hidden the failure, so seeing it again means the second refusal has arrived.
    // With no request running, Escape now cancels.
    ASSERT_TRUE(waitUntil([&] { return scene.item(QStringLiteral("removeFailure"))->isVisible(); }));

    scene.pressKey(Qt::Key_Escape);
    EXPECT_FALSE(bo->roster()->pendingRemoval());
    scene.settle();
    EXPECT_EQ(scene.item(QStringLiteral("removeParticipantModal")), nullptr);
}

TEST_F(RemovalFlow, AConfirmationShownAnewStartsAfreshAndLeavingDropsIt)
{
    ParticipantRemoval removal;
    removal.setSession(bo.get());
    askToRemove(*bo, adaId);
    removal.remove();
    ASSERT_TRUE(waitUntil([&] { return removal.failure().has_value(); }));

    removal.close();
    EXPECT_FALSE(removal.isShown());
    askToRemove(*bo, adaId);
    EXPECT_TRUE(removal.isShown());
    EXPECT_FALSE(removal.failure()) << "the earlier refusal belongs to the earlier confirmation";

    // close() is not called here, so leaving the call must itself drop the pending removal.
    await(bo->leave());
    EXPECT_FALSE(bo->roster()->pendingRemoval());
    EXPECT_FALSE(removal.isShown());
}

TEST_F(RemovalFlow, AnEarlierRequestFinishingDoesNotCloseALaterConfirmation)
{
    hub.joinPuppet(roomId, [] {
        MediaParticipant puppet;
        puppet.identity = QStringLiteral("cy");
        puppet.name = QStringLiteral("Cy");
        return puppet;
    }());
    // askToRemove looks the participant up on the roster, so Cy has to have arrived there first.
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == 3; }));
    ParticipantRemoval removal;
    removal.setSession(&ada());
    // Holds Bo's request open while his confirmation is closed and the one for Cy is opened.
    service.delay("DELETE", removalPath(boId), std::chrono::milliseconds(200));

    askToRemove(ada(), boId);
    removal.remove();
    removal.close();
    askToRemove(ada(), QStringLiteral("cy"));
    // Closing the confirmation did not call the request back: it still takes Bo out of the room.
    // The settle after it gives the answer time to reach the engine, where it must leave Cy's
    // confirmation alone.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(removalPath(boId)) == 1 && !room().participants.contains(boId); }));
    settle();

    ASSERT_TRUE(ada().roster()->pendingRemoval());
    EXPECT_EQ(ada().roster()->pendingRemoval()->identity, QStringLiteral("cy"));
    // The busy state belongs to the confirmation on show, and no request has been made for Cy.
    EXPECT_FALSE(removal.isRemoving());
}

} // namespace
