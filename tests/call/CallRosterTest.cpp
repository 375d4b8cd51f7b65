/*
 * Checks the participant list an engine shows and what hangs on it: order, sounds, volumes, pinned
 * shares, names and removal. The tests change the room through `hub`, as other people would, and
 * read the outcome from Ada's roster. Those changes reach the roster later, through the event
 * loop, so a test waits for the expected entries before it looks, and calls settle() where
 * something must not happen. Volumes, pins and hidden video set on the roster itself are read back
 * at once. Ada, the local user, stands first, so one other person is at index 1.
 */
#include "call/CallFixture.h"
#include "foundation/Localization.h"
#include "service/APIError.h"
#include "support/TestDates.h"

#include <cmath>

namespace {

// The name is the identity in capitals, so a test can tell which of the two it sees: "c" is shown
// as "C". Without `joinedAt` the participant carries no join time.
MediaParticipant puppet(const QString &identity, std::optional<QDateTime> joinedAt = std::nullopt)
{
    MediaParticipant participant;
    participant.identity = identity;
    participant.name = identity.toUpper();
    participant.joinedAt = joinedAt;
    return participant;
}

// Keeps the roster's order, so one comparison checks both who is listed and where.
QStringList rosterOf(const CallSession &engine)
{
    QStringList identities;
    for (const CallParticipant &participant : engine.roster()->participants()) {
        identities.append(participant.id);
    }
    return identities;
}

// Ada is in the call when each test begins.
class CallRoster : public CallFixture
{
protected:
    // Waiting until Ada alone is listed gives each test the same start: later sizes count her, so
    // a size of 2 means one other person. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        CallFixture::SetUp();
        ASSERT_TRUE(await(ada().join(roomId)));
        ASSERT_TRUE(waitUntil([&] { return rosterOf(ada()) == QStringList {adaId}; }));
    }

    // Returns once each engine lists the other. The caller owns Bo's engine. The checks are EXPECT
    // because ASSERT returns without a value, which a function with a result doesn't allow.
    std::unique_ptr<CallSession> joinedBo()
    {
        auto bo = engineFor(QStringLiteral("tok-bo"));
        EXPECT_TRUE(await(bo->join(roomId)));
        EXPECT_TRUE(waitUntil([&] { return rosterOf(ada()).contains(boId) && rosterOf(*bo).contains(adaId); }));
        return bo;
    }

    // The track is added before the join, so both arrive together. The wait covers the roster
    // entry alone; a test that needs the track in the media room waits for that itself.
    void joinWithMicrophone(const QString &identity)
    {
        MediaParticipant joining = puppet(identity);
        MediaTrackPublication microphone;
        microphone.name = QStringLiteral("microphone");
        microphone.source = MediaTrackSource::microphone;
        joining.tracks.append(microphone);
        hub.joinPuppet(roomId, joining);
        ASSERT_TRUE(waitUntil([&] { return rosterOf(ada()).contains(identity); }));
    }

    // Returns the id the hub gives the track, which is also the id the roster lists the share
    // under. It doesn't wait for the roster to show it.
    QString shareOf(const QString &identity)
    {
        MediaTrackPublication screen;
        screen.name = QStringLiteral("Screen");
        screen.source = MediaTrackSource::screenShare;
        return hub.publishTrack(roomId, identity, screen);
    }
};

// Seven are in the room but five are listed: "__transcriber__" and "lobby-viewer" are left out.
// "c" (10:00:01) comes before "b" (10:00:05) although it was added later, and "a", with no join
// time, comes last. Each engine puts its own user first, so Ada and Bo swap places between the two
// lists.
TEST_F(CallRoster, EveryEngineOrdersLocalThenByJoinTimeThenByIdentity)
{
    hub.joinPuppet(roomId, puppet("b", at("2020-05-01T10:00:05Z")));
    hub.joinPuppet(roomId, puppet("c", at("2020-05-01T10:00:01Z")));
    hub.joinPuppet(roomId, puppet("a"));
    hub.joinPuppet(roomId, puppet("__transcriber__"));
    hub.joinPuppet(roomId, puppet("lobby-viewer"));
    auto bo = joinedBo();

    ASSERT_TRUE(waitUntil([&] { return rosterOf(ada()).size() == 5; }));
    EXPECT_EQ(rosterOf(ada()), (QStringList {adaId, "c", "b", boId, "a"}));
    EXPECT_EQ(rosterOf(*bo), (QStringList {boId, "c", "b", adaId, "a"}));

    // Collected in roster order, so 200 is Ada's hue, 290 is that of "c" and 130 that of "a".
    QList<double> hues;
    for (const CallParticipant &participant : ada().roster()->participants()) {
        hues.append(participant.hue);
    }
    EXPECT_EQ(hues, (QList<double> {200, 290, 340, 70, 130}));
    EXPECT_TRUE(ada().roster()->participants().at(0).isLocal);
    EXPECT_EQ(ada().roster()->participants().at(1).displayName, "C");
}

// The service's media tokens name nobody, so the media server knows only
// account ids: one's own name comes from the signed-in user; the others'
// are their account ids, all the server has to say.
TEST_F(CallRoster, ATokenWithoutANameShowsTheSignedInUsersOwnNameNotTheAccountId)
{
    // Ada's grant was issued in SetUp; this is set before Bo joins, so it is his grant that comes
    // without a name.
    service.workspaceState().setMediaTokensNameNobody(true);
    auto bo = engineFor(QStringLiteral("tok-bo"));
    bo->roster()->ownDisplayName = [] { return QStringLiteral("Bo Berg"); };
    ASSERT_TRUE(await(bo->join(roomId)));
    ASSERT_FALSE(bo->grant()->displayName);
    ASSERT_TRUE(waitUntil([&] { return rosterOf(ada()).contains(boId) && rosterOf(*bo).contains(adaId); }));
    EXPECT_EQ(bo->roster()->participants().at(0).displayName, QStringLiteral("Bo Berg"));
    EXPECT_EQ(ada().roster()->participants().at(1).displayName, boId);
}

// x and y arrive before the event loop runs, so one refresh takes in both and sounds a single
// join. When z comes and x goes together, one of each sounds, the join first.
TEST_F(CallRoster, SoundsOneJoinThenOneLeavePerRefreshAndNothingOnTheFirstFill)
{
    EXPECT_TRUE(adaCues.isEmpty()) << "the first fill is silent";
    hub.joinPuppet(roomId, puppet("x"));
    hub.joinPuppet(roomId, puppet("y"));
    ASSERT_TRUE(waitUntil([&] { return rosterOf(ada()).size() == 3; }));
    // Gives a second, unwanted cue time to arrive before the list is compared.
    settle();
    EXPECT_EQ(adaCues, QList<CallCue> {CallCue::joined});

    adaCues.clear();
    hub.joinPuppet(roomId, puppet("z"));
    hub.leavePuppet(roomId, "x");
    ASSERT_TRUE(waitUntil([&] { return rosterOf(ada()).contains("z"); }));
    settle();
    EXPECT_EQ(adaCues, (QList<CallCue> {CallCue::joined, CallCue::left}));

    adaCues.clear();
    hub.setSpeaking(roomId, "y", true);
    // x has left and y is listed before z, so index 1 is y.
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().at(1).isSpeaking; }));
    settle();
    EXPECT_TRUE(adaCues.isEmpty()) << "nobody came or went";
}

TEST_F(CallRoster, LeavingEmptiesTheRosterSilently)
{
    hub.joinPuppet(roomId, puppet("x"));
    ASSERT_TRUE(waitUntil([&] { return rosterOf(ada()).size() == 2; }));
    // The cue for x's arrival has to go, or it would be taken for one the leave sounded.
    adaCues.clear();
    await(ada().leave());
    settle();
    EXPECT_TRUE(ada().roster()->participants().isEmpty());
    EXPECT_TRUE(adaCues.isEmpty());
}

// Losing the call is no news of anyone leaving it, whichever way it ends.
TEST_F(CallRoster, LosingTheCallEmptiesTheRosterWithoutSoundingALeave)
{
    using Order = LoopbackMediaHub::ReportOrder;
    // One way to lose the call. `rejoins` tells whether the engine is expected back in the call by
    // itself or in the failed state.
    struct Case
    {
        MediaDisconnectCause cause;
        bool rejoins;
    };
    const Case cases[] = {
        {MediaDisconnectCause::connectionLost, true},
        {MediaDisconnectCause::participantRemoved, false},
        {MediaDisconnectCause::duplicateIdentity, false},
        {MediaDisconnectCause::roomDeleted, false},
    };
    // x stays in the room throughout, so in each round there is someone whose entry vanishes and
    // who could wrongly sound a leave.
    hub.joinPuppet(roomId, puppet("x"));
    for (const Case &c : cases) {
        for (const Order order : {Order::stateFirst, Order::causeFirst}) {
            SCOPED_TRACE(describe(c.cause).toStdString()
                         + (order == Order::stateFirst ? " state first" : " cause first"));
            // There are eight rounds, four causes in two orders. After a lost connection Ada gets
            // back by herself; after the other causes the call has failed, so the next round must
            // join again.
            if (!ada().isInCall()) {
                await(ada().leave());
                ASSERT_TRUE(await(ada().join(roomId)));
            }
            ASSERT_TRUE(
                waitUntil([&] { return ada().state() == CallState::Kind::connected && rosterOf(ada()).size() == 2; }));
            // Cleared once the call is complete again: cues from a new join would count against
            // this round, and an old "reconnecting" would satisfy the wait below too soon.
            adaCues.clear();
            states.clear();

            hub.disconnectParticipant(roomId, adaId, c.cause, order);
            if (c.rejoins) {
                // "reconnecting" has to be among the states: until the drop is reported, the call
                // is still connected with two entries and the other conditions hold at once.
                ASSERT_TRUE(waitUntil([&] {
                    return states.contains("reconnecting") && !ada().isRejoining()
                        && ada().state() == CallState::Kind::connected && rosterOf(ada()).size() == 2;
                }));
            } else {
                ASSERT_TRUE(waitUntil([&] { return ada().state().kind() == CallState::Kind::failed; }));
                settle();
                EXPECT_TRUE(ada().roster()->participants().isEmpty());
            }
            EXPECT_TRUE(adaCues.isEmpty());
        }
    }
}

struct VolumeCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    double asked;
    double stored;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the type.
// Failures then show the case's name instead of the struct's bytes.
void PrintTo(const VolumeCase &param, std::ostream *out)
{
    *out << param.name;
}

class CallRosterVolume : public CallRoster, public ::testing::WithParamInterface<VolumeCase>
{
};

// The track must have reached the media room first, since its volume is read right after the
// change. The roster's lookup, the entry and the received track have to agree: 12 gives 10 in all
// three.
TEST_P(CallRosterVolume, IsClampedStoredShownAndPlayed)
{
    joinWithMicrophone("x");
    ASSERT_TRUE(waitUntil([&] {
        const auto remote = ada().mediaRoom()->remoteParticipants();
        return !remote.isEmpty() && remote.at(0).tracks.size() == 1;
    }));
    ada().roster()->setVolume(GetParam().asked, "x");
    EXPECT_EQ(ada().roster()->volume("x"), GetParam().stored);
    EXPECT_EQ(ada().roster()->participants().at(1).volume, GetParam().stored);
    EXPECT_EQ(ada().mediaRoom()->remoteParticipants().at(0).tracks.at(0).volume, GetParam().stored);
}

// NaN needs its own case because it compares false with both limits, so a plain range check can
// let it through.
INSTANTIATE_TEST_SUITE_P(Cases, CallRosterVolume,
                         ::testing::Values(VolumeCase {"inRange", 2.5, 2.5}, VolumeCase {"tooLoud", 12, 10},
                                           VolumeCase {"negative", -1, 0}, VolumeCase {"notANumber", std::nan(""), 0}),
                         [](const ::testing::TestParamInfo<VolumeCase> &info) { return std::string(info.param.name); });

TEST_F(CallRoster, LocalMuteRemembersTheVolumeItSilenced)
{
    joinWithMicrophone("x");
    ada().roster()->setVolume(0.6, "x");
    ada().roster()->toggleLocalMute("x");
    EXPECT_EQ(ada().roster()->volume("x"), 0.0);
    ada().roster()->toggleLocalMute("x");
    EXPECT_EQ(ada().roster()->volume("x"), 0.6);

    // Someone with no stored volume counts as being at 1.0, so the first toggle silences them and
    // the second gives 1.0.
    ada().roster()->toggleLocalMute("never-adjusted");
    EXPECT_EQ(ada().roster()->volume("never-adjusted"), 0.0);
    ada().roster()->toggleLocalMute("never-adjusted");
    EXPECT_EQ(ada().roster()->volume("never-adjusted"), 1.0);

    // Setting 0 by hand is not a mute: the next toggle gives 1.0, not the 0.6 remembered earlier.
    ada().roster()->setVolume(0, "x");
    ada().roster()->toggleLocalMute("x");
    EXPECT_EQ(ada().roster()->volume("x"), 1.0) << "dragged to silence comes back at normal volume";
}

// The volume is kept by identity, so it can be set before anyone of that identity is in the call.
TEST_F(CallRoster, AVolumeChosenBeforeTheTrackArrivesAppliesWhenItIsReceived)
{
    ada().roster()->setVolume(3, "late");
    joinWithMicrophone("late");
    ASSERT_TRUE(waitUntil([&] {
        const auto remote = ada().mediaRoom()->remoteParticipants();
        return !remote.isEmpty() && remote.at(0).tracks.at(0).volume == 3.0;
    }));
}

TEST_F(CallRoster, HiddenVideoTogglesTheEntry)
{
    hub.joinPuppet(roomId, puppet("x"));
    ASSERT_TRUE(waitUntil([&] { return rosterOf(ada()).size() == 2; }));
    ada().roster()->toggleHiddenVideo("x");
    EXPECT_TRUE(ada().roster()->participants().at(1).isVideoLocallyHidden);
    ada().roster()->toggleHiddenVideo("x");
    EXPECT_FALSE(ada().roster()->participants().at(1).isVideoLocallyHidden);
}

// The shares are listed as third, first, second, which puts `second` at index 2. With several
// shares and no pin there is no pinned index.
TEST_F(CallRoster, PinningFollowsTheSharesAndGoneSharesUnpin)
{
    hub.joinPuppet(roomId, puppet("x"));
    const QString first = shareOf("x");
    const QString second = shareOf("x");
    const QString third = shareOf(adaId);
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 3; }));
    EXPECT_EQ(ada().roster()->pinnedShareIndex(), std::nullopt);

    ada().roster()->setDrawingEnabled(true);
    ada().roster()->pin(QStringLiteral("no-such-share"));
    EXPECT_EQ(ada().roster()->pinnedShareId(), std::nullopt);
    EXPECT_TRUE(ada().roster()->isDrawingEnabled()) << "an unknown share changes nothing";

    ada().roster()->pin(second);
    EXPECT_EQ(ada().roster()->pinnedShareIndex(), 2) << "Ada's own share comes first, as she does";
    hub.unpublishTrack(roomId, "x", second);
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 2; }));
    EXPECT_EQ(ada().roster()->pinnedShareId(), std::nullopt);

    // Two shares are left here, so unpinning leaves none on stage and drawing ends with it.
    ada().roster()->pin(std::nullopt);
    EXPECT_FALSE(ada().roster()->isDrawingEnabled());

    hub.unpublishTrack(roomId, "x", first);
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 1; }));
    ada().roster()->setDrawingEnabled(true);
    ada().roster()->pin(std::nullopt);
    // A single share gets index 0 without being pinned, which is why drawing survives the same
    // call that ended it above.
    EXPECT_EQ(ada().roster()->pinnedShareIndex(), 0);
    EXPECT_TRUE(ada().roster()->isDrawingEnabled()) << "the only share stays on stage";
    EXPECT_EQ(ada().roster()->screenShares().at(0).id, third);
}

TEST_F(CallRoster, MetadataGivesCreatorAndAvatarAndTheLocalKeyWins)
{
    hub.joinPuppet(roomId, puppet("x"));
    hub.setParticipantMetadata(roomId, "x", R"({"creator":true,"avatarUrl":"x.png"})");
    hub.setParticipantMetadata(roomId, adaId, R"({"avatarUrl":"from-room.png"})");
    ASSERT_TRUE(waitUntil([&] {
        return ada().roster()->participants().size() == 2 && ada().roster()->participants().at(1).isRoomCreator
            && ada().roster()->participants().at(0).avatarKey;
    }));
    EXPECT_EQ(ada().roster()->participants().at(1).avatarKey, QStringLiteral("x.png"));
    EXPECT_EQ(ada().roster()->participants().at(0).avatarKey, QStringLiteral("from-room.png"));
    ada().roster()->setLocalAvatarKey(QStringLiteral("mine.png"));
    EXPECT_EQ(ada().roster()->participants().at(0).avatarKey, QStringLiteral("mine.png"));

    // Metadata that can't be read clears what the earlier metadata gave, rather than leaving the
    // old creator mark and avatar.
    hub.setParticipantMetadata(roomId, "x", "not json");
    ASSERT_TRUE(waitUntil([&] { return !ada().roster()->participants().at(1).isRoomCreator; }));
    EXPECT_EQ(ada().roster()->participants().at(1).avatarKey, std::nullopt);
}

// The message's own name comes first, and an empty one counts as none, so "guest_7" falls back to
// the roster's "GUEST_7". "guest_8" is not listed but has the guest prefix, giving "Guest";
// "stranger" has neither and gets the caller's "?".
TEST_F(CallRoster, AuthorNamesComeFromTheMessageTheRosterOrTheGuestRule)
{
    hub.joinPuppet(roomId, puppet("guest_7"));
    ASSERT_TRUE(waitUntil([&] { return rosterOf(ada()).size() == 2; }));
    const Localization localization(AppLanguage::en);
    const auto from = [](const QString &identity, std::optional<QString> name) {
        return ChatMessage {"m", identity, "hi", QDateTime::currentDateTimeUtc(), std::move(name), std::nullopt};
    };
    EXPECT_EQ(ada().messages()->authorName(from("guest_7", "Named"), "?", localization), "Named");
    EXPECT_EQ(ada().messages()->authorName(from("guest_7", QString()), "?", localization), "GUEST_7");
    EXPECT_EQ(ada().messages()->authorName(from("guest_8", std::nullopt), "?", localization), "Guest");
    EXPECT_EQ(ada().messages()->authorName(from("stranger", std::nullopt), "?", localization), "?");
}

TEST_F(CallRoster, RemovingWithoutACallFailsWithoutARequest)
{
    await(ada().leave());
    // The join in SetUp has already made requests, so the record is emptied for the check below to
    // be about the removal alone.
    service.clearRequests();
    const APIError error = awaitError<APIError>(ada().roster()->removeParticipant(boId));
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.message(), "Not in a call");
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(CallRoster, RemovalRefusalsReachTheCaller)
{
    const APIError error = awaitError<APIError>(ada().roster()->removeParticipant(adaId));
    EXPECT_EQ(error.code(), QStringLiteral("cannotRemoveSelf"));
}

} // namespace
