#include "call/CallFixture.h"

#include "share/DrawingPayload.h"

#include <QElapsedTimer>

namespace {

// Names as other people choose them: emoji, CJK, right-to-left, and control
// characters.
const QStringList kChosenNames {
    QStringLiteral("🦊 Fox 👩🏽‍💻"),
    QStringLiteral("李小龍"),
    QStringLiteral("مرحبا بالجميع"),
    QStringLiteral("Tab\tBell\u0007 \u202Eevil"),
};

MediaParticipant personNamed(const QString &identity, const QString &name)
{
    MediaParticipant participant;
    participant.identity = identity;
    participant.name = name;
    return participant;
}

MediaTrackPublication microphoneTrack()
{
    MediaTrackPublication track;
    track.name = QStringLiteral("microphone");
    track.source = MediaTrackSource::microphone;
    return track;
}

// The media room's events reach the engine on the turn the room reports
// them, several of them on one turn as a busy call brings them. Ada is in the
// call when each test begins. Her media token names nobody, as the service's
// do, so the engine asks for her own name on every rebuild of the roster:
// `rebuilds` counts them.
class CallRoomEvents : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        service.workspaceState().setMediaTokensNameNobody(true);
        ada().roster()->ownDisplayName = [this] {
            ++rebuilds;
            return kOwnName;
        };
        ASSERT_TRUE(await(ada().join(roomId)));
        ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == 1; }));
        settle();
    }

    const CallParticipant *entryOf(const QString &identity) const
    {
        for (const CallParticipant &participant : adaEngine->roster()->participants()) {
            if (participant.id == identity) {
                return &participant;
            }
        }
        return nullptr;
    }

    void send(const QString &sender, const QString &topic, const QByteArray &payload)
    {
        hub.sendData(roomId, MediaDataMessage {payload, topic, sender, true});
    }

    static inline const QString kOwnName = QStringLiteral("Ada 🦊 Łódź");
    int rebuilds = 0;
};

TEST_F(CallRoomEvents, ABurstOfRosterChangesOnOneTurnIsOneRebuildThatShowsThemAll)
{
    MediaParticipant early = personNamed(QStringLiteral("early"), QStringLiteral("Early"));
    early.tracks.append(microphoneTrack());
    hub.joinPuppet(roomId, early);
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == 2; }));
    settle();
    const QString earlyMicrophone = hub.participant(roomId, QStringLiteral("early"))->tracks.at(0).sid;
    rebuilds = 0;

    for (qsizetype index = 0; index < kChosenNames.size(); ++index) {
        const QString identity = QStringLiteral("p%1").arg(index);
        MediaParticipant joining = personNamed(identity, kChosenNames.at(index));
        joining.tracks.append(microphoneTrack());
        hub.joinPuppet(roomId, joining);
        hub.setSpeaking(roomId, identity, index % 2 == 0);
        hub.setConnectionQuality(roomId, identity, MediaConnectionQuality::poor);
        hub.setParticipantMetadata(roomId, identity, QStringLiteral(R"({"creator":true})"));
    }
    hub.setTrackMuted(roomId, QStringLiteral("early"), earlyMicrophone, true);
    hub.setSpeaking(roomId, QStringLiteral("early"), true);
    settle();

    EXPECT_EQ(rebuilds, 1);
    ASSERT_EQ(ada().roster()->participants().size(), 2 + kChosenNames.size());
    EXPECT_EQ(ada().roster()->participants().at(0).displayName, kOwnName);
    for (qsizetype index = 0; index < kChosenNames.size(); ++index) {
        const CallParticipant *entry = entryOf(QStringLiteral("p%1").arg(index));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->displayName, kChosenNames.at(index));
        EXPECT_EQ(entry->isSpeaking, index % 2 == 0);
        EXPECT_EQ(entry->connectionQuality, CallConnectionQuality::poor);
        EXPECT_TRUE(entry->isRoomCreator);
        EXPECT_TRUE(entry->isMicrophoneEnabled);
    }
    ASSERT_TRUE(entryOf(QStringLiteral("early")));
    EXPECT_FALSE(entryOf(QStringLiteral("early"))->isMicrophoneEnabled);
    EXPECT_TRUE(entryOf(QStringLiteral("early"))->isSpeaking);
}

// A room still reading a burst of the server's news reports changes turn
// after turn: the roster follows them at the cadence, not once a turn, and
// ends as the last left it; once no news waits, a change shows on the next
// turn again.
TEST_F(CallRoomEvents, WhileTheRoomHasNewsWaitingTheRosterFollowsAtTheCadence)
{
    constexpr int kChanges = 60;
    hub.joinPuppet(roomId, personNamed(QStringLiteral("talker"), QStringLiteral("李小龍 🦊")));
    ASSERT_TRUE(waitUntil([&] { return entryOf(QStringLiteral("talker")) != nullptr; }));
    auto *room = static_cast<LoopbackMediaRoom *>(ada().mediaRoom());
    room->setHasNewsWaiting(true);
    rebuilds = 0;

    QElapsedTimer burst;
    burst.start();
    for (int change = 1; change <= kChanges; ++change) {
        hub.setSpeaking(roomId, QStringLiteral("talker"), change % 2 == 1);
        settle();
    }
    hub.setConnectionQuality(roomId, QStringLiteral("talker"), MediaConnectionQuality::poor);
    const qint64 windows = burst.elapsed() / CallRoster::kRosterCadence.count();
    ASSERT_TRUE(waitUntil([&] {
        const CallParticipant *talker = entryOf(QStringLiteral("talker"));
        return talker->connectionQuality == CallConnectionQuality::poor && !talker->isSpeaking;
    }));
    EXPECT_LE(rebuilds, 2 + windows) << "over " << windows << " windows of the cadence";

    room->setHasNewsWaiting(false);
    hub.setSpeaking(roomId, QStringLiteral("talker"), true);
    settle();
    EXPECT_TRUE(entryOf(QStringLiteral("talker"))->isSpeaking);
}

// A peer's chat message names no author: the roster does, so a message from
// someone who joined on the same turn is announced under their name.
TEST_F(CallRoomEvents, AChatMessageFromSomeoneJustJoinedIsAnnouncedUnderTheirName)
{
    ada().chat()->setReading(false);
    QStringList announced;
    ada().chat()->onUnread = [&](const ChatMessage &message) {
        announced.append(ada().messages()->authorName(message, QStringLiteral("someone"), localization));
    };

    for (qsizetype index = 0; index < kChosenNames.size(); ++index) {
        const QString identity = QStringLiteral("p%1").arg(index);
        hub.joinPuppet(roomId, personNamed(identity, kChosenNames.at(index)));
        const ChatMessage message {.id = QStringLiteral("m%1").arg(index),
                                   .authorIdentity = identity,
                                   .body = QStringLiteral("hi"),
                                   .createdAt = QDateTime::currentDateTimeUtc(),
                                   .authorName = std::nullopt,
                                   .avatarKey = std::nullopt};
        send(identity, QStringLiteral("chat"), message.encodedForChannel());
    }
    settle();

    EXPECT_EQ(announced, kChosenNames);
}

// Only a share's publisher may claim it, which the engine tells from its
// list of shares: a share published on the same turn as the claim counts.
TEST_F(CallRoomEvents, ADrawingClaimRightAfterItsShareIsPublishedIsHonoured)
{
    hub.joinPuppet(roomId, personNamed(QStringLiteral("sharer"), kChosenNames.at(0)));
    MediaTrackPublication screen;
    screen.name = QStringLiteral("Screen");
    screen.source = MediaTrackSource::screenShare;
    const QString share = hub.publishTrack(roomId, QStringLiteral("sharer"), screen);
    send(QStringLiteral("sharer"), QStringLiteral("drawing"), DrawingPayload::overlay(share, true).encoded());
    settle();

    ASSERT_EQ(ada().roster()->screenShares().size(), 1);
    EXPECT_TRUE(ada().strokes()->burnIn().claims.contains(share));
}

// The end of the call empties the roster; a change reported on the same
// turn just before it is no news of anyone leaving.
TEST_F(CallRoomEvents, LosingTheCallRightAfterSomeoneJoinedSoundsNoLeave)
{
    using Order = LoopbackMediaHub::ReportOrder;
    const MediaDisconnectCause causes[] = {
        MediaDisconnectCause::participantRemoved,
        MediaDisconnectCause::roomDeleted,
        MediaDisconnectCause::connectionLost,
    };
    int joined = 0;
    for (const MediaDisconnectCause cause : causes) {
        for (const Order order : {Order::stateFirst, Order::causeFirst}) {
            SCOPED_TRACE(describe(cause).toStdString()
                         + (order == Order::stateFirst ? " state first" : " cause first"));
            if (!ada().isInCall()) {
                await(ada().leave());
                ASSERT_TRUE(await(ada().join(roomId)));
            }
            ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
            settle();
            adaCues.clear();
            states.clear();

            ++joined;
            hub.joinPuppet(
                roomId,
                personNamed(QStringLiteral("late%1").arg(joined), kChosenNames.at(joined % kChosenNames.size())));
            hub.disconnectParticipant(roomId, adaId, cause, order);
            ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }));
            settle();

            EXPECT_TRUE(adaCues.isEmpty());
            if (ada().state().kind() == CallState::Kind::failed) {
                EXPECT_TRUE(ada().roster()->participants().isEmpty());
            }
        }
    }
}

} // namespace
