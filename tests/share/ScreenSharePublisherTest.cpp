/*
 * Drives the publisher through whole shares against a loopback hub and a synthetic capture source.
 * A queued choice passes through the picker into a capture stream, whose first frame leads to a
 * published track that the hub and Bo's room can see. Progress is made by hand: settle runs posted
 * events, deliverFrame supplies a frame, and time limits run out only on expireAll. Tests that
 * need an attempt stopped midway turn off the automatic first frame before sharing.
 */
#include "share/ScreenSharePublisher.h"

#include "platform/capture/SyntheticCaptureSource.h"
#include "share/HeldWaits.h"
#include "share/ScreenShare.h"
#include "support/Await.h"
#include "support/LoopbackMediaHub.h"
#include "support/LoopbackMediaRoom.h"
#include "support/LoopbackMediaToken.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace {

using Stream = SyntheticCaptureSource::Stream;

const QString kRoomId = QStringLiteral("R1");
// Compared word for word, so a change to the publisher's message has to be made here as well.
const QString kStartFailed = QStringLiteral("Could not start sharing that screen.");
const QString kLimit = QStringLiteral("You can share at most 3 screens at once.");

const CaptureTarget kScreen {.kind = CaptureTarget::Kind::screen, .id = "0", .title = "Screen", .size = {320, 180}};
const CaptureTarget kWindow {.kind = CaptureTarget::Kind::window, .id = "0x2a", .title = "Notes", .size = {200, 100}};

// Lets everything already posted arrive.
void settle()
{
    // Handling one event can post another, so a single pass may stop partway. The fixed count
    // keeps the loop finite.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Ann shares from her publisher; Bo is in the same call on the same hub.
class ScreenSharePublisherTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // One test calls SetUp again on the same fixture, so leftovers are dropped here, the
        // publisher before the room it was pointed at. On a first run all three are null.
        publisher.reset();
        ann.reset();
        bo.reset();
        ann = join("ann");
        bo = join("bo");
        auto synthetic = std::make_unique<SyntheticCaptureSource>();
        // A plain pointer is kept because ownership moves to the publisher below, so it must not
        // be used once the publisher has gone.
        source = synthetic.get();
        // Sleeps are recorded and held by the fixture, so no time limit runs out until a test
        // calls expireAll.
        publisher = std::make_unique<ScreenSharePublisher>(waits.sleep());
        publisher->setCaptureSource(std::move(synthetic));
        publisher->setRoom(ann.get());
    }

    void TearDown() override
    {
        // The publisher goes first, so its held waits resume with no publisher behind them.
        // Settling before and after lets posted work finish while the rooms and the hub still
        // exist.
        publisher.reset();
        settle();
        waits.expireAll();
        settle();
    }

    std::unique_ptr<LoopbackMediaRoom> join(const QString &identity)
    {
        auto room = std::make_unique<LoopbackMediaRoom>(&hub);
        await(
            room->connectToRoom(LoopbackMediaHub::address(kRoomId), LoopbackMediaToken {identity, identity}.encoded()));
        return room;
    }

    // Picks target and lets the attempt run as far as it can.
    void share(const CaptureTarget &target = kScreen)
    {
        // The choice has to be queued before the picker opens, because an empty queue counts as a
        // cancelled pick.
        source->queueChoice({target});
        publisher->presentPicker();
        settle();
    }

    // Ann's screen-share sids as the hub knows them.
    QStringList sharesInRoom() const
    {
        // If the hub has no Ann, the empty participant used in her place gives an empty list.
        QStringList sids;
        for (const MediaTrackPublication &track :
             hub.participant(kRoomId, "ann").value_or(MediaParticipant {}).tracks) {
            if (track.source == MediaTrackSource::screenShare) {
                sids.append(track.sid);
            }
        }
        return sids;
    }

    // Gives an empty list when Bo sees nobody. Names come in the order of the tracks, which the
    // numbering test relies on when it reads them by index.
    QStringList trackNamesSeenByBo() const
    {
        QStringList names;
        for (const MediaTrackPublication &track : bo->remoteParticipants().value(0).tracks) {
            names.append(track.name);
        }
        return names;
    }

    // Members are destroyed in reverse order, so the hub outlives the rooms that hold its address,
    // and the waits outlive the publisher that sleeps on them.
    LoopbackMediaHub hub;
    std::unique_ptr<LoopbackMediaRoom> ann;
    std::unique_ptr<LoopbackMediaRoom> bo;
    HeldWaits waits;
    SyntheticCaptureSource *source = nullptr;
    std::unique_ptr<ScreenSharePublisher> publisher;
};

TEST_F(ScreenSharePublisherTest, ThreeSharesAtMostAndTheLimitIsSaidUntilOneEnds)
{
    share();
    share(kWindow);
    share();
    ASSERT_EQ(publisher->published().size(), 3);
    EXPECT_EQ(sharesInRoom().size(), 3);
    EXPECT_EQ(publisher->lastError(), std::nullopt);

    publisher->presentPicker();
    EXPECT_EQ(publisher->lastError(), kLimit);
    EXPECT_FALSE(publisher->isPickerOpen());
    // Still 3, because the fourth request was refused before the source was asked for a choice.
    EXPECT_EQ(source->pickCount(), 3);

    await(publisher->stop(publisher->published().firstKey()));
    EXPECT_EQ(sharesInRoom().size(), 2);
    publisher->presentPicker(); // nothing queued: the user cancels
    settle();
    // Opening the picker cleared the limit message, and cancelling put no new one in its place.
    EXPECT_EQ(publisher->lastError(), std::nullopt);
    EXPECT_EQ(source->pickCount(), 4);
    EXPECT_FALSE(publisher->isPickerOpen());
    EXPECT_EQ(publisher->published().size(), 2);
}

TEST_F(ScreenSharePublisherTest, NumbersAttemptsAndNamesTheSurface)
{
    share(kWindow);
    source->startFailure = "capture refused";
    // The failed start still uses up number 2. The share turned away later uses none, so the next
    // one to succeed is named with 3.
    share();
    EXPECT_EQ(publisher->lastError(), kStartFailed);
    source->startFailure.clear();

    // Turned away before it begins: the number stays free.
    publisher->setRoom(nullptr);
    share();
    EXPECT_EQ(publisher->counter(), 2);
    publisher->setRoom(ann.get());
    share();

    settle();
    const QStringList names = trackNamesSeenByBo();
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names.at(0).startsWith("screen-share-1-")) << names.at(0).toStdString();
    EXPECT_TRUE(names.at(0).endsWith(R"(|{"s":"window"})")) << names.at(0).toStdString();
    EXPECT_TRUE(names.at(1).startsWith("screen-share-3-")) << names.at(1).toStdString();
    EXPECT_EQ(ShareName::parse(names.at(1)), (ShareSourceInfo {ShareSurface::monitor, std::nullopt}));
    EXPECT_EQ(publisher->published().value(sharesInRoom().at(0)).surface, ShareSurface::window);
    EXPECT_EQ(ann->publishOptions(sharesInRoom().at(0)), ScreenSharePublisher::kPublishOptions);
}

TEST_F(ScreenSharePublisherTest, AFailedAttemptLeavesNoCaptureBehind)
{
    // The failure works on the fixture passed to it, since the publisher, source and rooms are
    // replaced between cases.
    struct Case
    {
        const char *what;
        std::function<void(ScreenSharePublisherTest &)> fail;
    };
    // The cases break an attempt at three stages: when the capture starts, while it waits for a
    // frame, and once the frame arrives to a disconnected room. The loop below expects the same
    // end state from each.
    const Case cases[] = {
        {"the capture does not start",
         [](ScreenSharePublisherTest &test) {
             test.source->startFailure = "refused";
             test.share();
         }},
        {"no frame in time",
         [](ScreenSharePublisherTest &test) {
             test.source->deliversFirstFrameOnStart = false;
             test.share();
             // Shows that the attempt is really waiting, so that ending the waits tests the time
             // limit and not some earlier failure.
             ASSERT_EQ(test.publisher->outputCount(), 1);
             // The recorded lengths are kept from case to case, so only the last one belongs to
             // this attempt.
             ASSERT_EQ(test.waits.lengths().last(), ScreenSharePublisher::kFirstFrameTimeLimit);
             test.waits.expireAll();
             settle();
         }},
        {"the call has gone by the first frame",
         [](ScreenSharePublisherTest &test) {
             test.source->deliversFirstFrameOnStart = false;
             test.share();
             await(test.ann->disconnectFromRoom());
             test.source->streams().value(0)->deliverFrame();
             settle();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The switches set by a case live in the source, which SetUp replaces together with the
        // publisher and rooms. The hub and the held waits object carry over, and TearDown ends any
        // wait still held.
        TearDown();
        SetUp();
        c.fail(*this);
        EXPECT_EQ(publisher->lastError(), kStartFailed);
        EXPECT_TRUE(publisher->published().isEmpty());
        EXPECT_EQ(publisher->outputCount(), 0);
        EXPECT_TRUE(source->streams().isEmpty()) << "the stream and its frame handler are gone";
        EXPECT_TRUE(sharesInRoom().isEmpty());
    }
}

TEST_F(ScreenSharePublisherTest, LeavingWhileAShareWaitsForItsFirstFrameEndsIt)
{
    source->deliversFirstFrameOnStart = false;
    share();
    ASSERT_EQ(publisher->outputCount(), 1);

    // After this, late events must not revive the attempt: a frame while disconnected, a frame
    // once the same room object has joined again, and the time limit running out. The frame loops
    // do nothing if the stream has already gone.
    await(publisher->stopAll());
    await(ann->disconnectFromRoom());
    // A frame the capture still had on its way.
    for (Stream *stream : source->streams()) {
        stream->deliverFrame();
    }
    settle();

    // The next call, in the same room object.
    await(ann->connectToRoom(LoopbackMediaHub::address(kRoomId), LoopbackMediaToken {"ann", "ann"}.encoded()));
    publisher->setRoom(ann.get());
    for (Stream *stream : source->streams()) {
        stream->deliverFrame();
    }
    waits.expireAll();
    settle();

    EXPECT_TRUE(sharesInRoom().isEmpty());
    EXPECT_TRUE(publisher->published().isEmpty());
    EXPECT_EQ(publisher->outputCount(), 0);
    EXPECT_TRUE(source->streams().isEmpty());
    EXPECT_EQ(publisher->lastError(), std::nullopt) << "leaving is no failure";
}

TEST_F(ScreenSharePublisherTest, AnAttemptStillStartingCountsTowardTheLimit)
{
    share();
    share();
    source->deliversFirstFrameOnStart = false;
    share();
    // Two shares are published and one waits for its frame. All three have an output, so the limit
    // is already reached.
    ASSERT_EQ(publisher->outputCount(), 3);

    // An answer is ready in the queue, yet the pick count below stays at 3, which shows that the
    // refusal comes before the picker.
    source->queueChoice({kWindow});
    publisher->presentPicker();
    settle();
    EXPECT_EQ(publisher->lastError(), kLimit);
    EXPECT_EQ(source->pickCount(), 3);

    // The refused request must not disturb the waiting attempt, which becomes the third share as
    // soon as its frame arrives.
    source->streams().last()->deliverFrame();
    settle();
    EXPECT_EQ(publisher->published().size(), 3);
    EXPECT_EQ(sharesInRoom().size(), 3);
}

TEST_F(ScreenSharePublisherTest, TheSystemEndingACaptureEndsItsShare)
{
    share();
    const QString published = publisher->published().firstKey();
    source->deliversFirstFrameOnStart = false;
    share(kWindow);
    ASSERT_EQ(source->streams().size(), 2);

    // The one still starting only goes away.
    source->streams().at(1)->stopFromOutside("the window closed");
    settle();
    EXPECT_EQ(publisher->outputCount(), 1);
    EXPECT_EQ(publisher->published().keys(), QStringList {published});
    // An attempt ended by the system before its first frame is not reported as a failed start.
    EXPECT_EQ(publisher->lastError(), std::nullopt);

    // Stream 0 belongs to the share already published, so this time the track has to leave the
    // room along with the capture.
    source->streams().at(0)->stopFromOutside("the screen went away");
    settle();
    EXPECT_TRUE(publisher->published().isEmpty());
    EXPECT_TRUE(sharesInRoom().isEmpty());
    EXPECT_TRUE(source->streams().isEmpty());
}

TEST_F(ScreenSharePublisherTest, StoppingAfterTheRoomIsGoneStillEndsTheCapture)
{
    share();
    const QString shareId = publisher->published().firstKey();
    // The room is destroyed without telling the publisher, so stop has nothing to unpublish from
    // and must still end the stream.
    ann.reset();

    await(publisher->stop(shareId));
    // An id that was never published must let the call finish instead of leaving it waiting.
    await(publisher->stop("TR_unknown"));

    EXPECT_TRUE(publisher->published().isEmpty());
    EXPECT_TRUE(source->streams().isEmpty());
}

TEST_F(ScreenSharePublisherTest, FollowsTheRoomWhenAShareIsGoneFromIt)
{
    share();
    share();
    const QStringList shareIds = publisher->published().keys();
    // With both tracks still in the room, reconciling must leave the shares as they are.
    publisher->reconcile(*ann);
    EXPECT_EQ(publisher->published().keys(), shareIds);

    // The track is withdrawn at the hub, not through the publisher. Reconciling has to notice that
    // and end the matching capture, which takes the streams from 2 to 1.
    hub.unpublishTrack(kRoomId, "ann", shareIds.at(0));
    publisher->reconcile(*ann);
    settle();
    EXPECT_EQ(publisher->published().keys(), QStringList {shareIds.at(1)});
    EXPECT_EQ(source->streams().size(), 1);
}

TEST_F(ScreenSharePublisherTest, ThePickerFailingOrCancelledIsSaidOrLeftAlone)
{
    source->queueChoice({.fails = true});
    publisher->presentPicker();
    settle();
    EXPECT_FALSE(publisher->isPickerOpen());
    ASSERT_TRUE(publisher->lastError());
    EXPECT_FALSE(publisher->lastError()->contains("mac", Qt::CaseInsensitive));

    source->queueChoice({});
    publisher->presentPicker();
    // Checked before settling, so the old message must go as the picker opens and not when its
    // answer arrives.
    EXPECT_EQ(publisher->lastError(), std::nullopt) << "opening the picker clears the last problem";
    settle();
    EXPECT_FALSE(publisher->isPickerOpen());
    EXPECT_TRUE(publisher->published().isEmpty());
}

// The call ended while the picker was open: the choice must not keep the
// desktop casting until the next pick.
TEST_F(ScreenSharePublisherTest, AChoiceTurnedAwayLetsGoOfItsCaptureAtOnce)
{
    await(ann->disconnectFromRoom());
    share(kWindow);
    // The chosen target must be handed back to the source even though it never became a share.
    EXPECT_EQ(source->released(), QList<CaptureTarget> {kWindow});
    EXPECT_TRUE(source->streams().isEmpty());
    EXPECT_TRUE(publisher->published().isEmpty());
    EXPECT_EQ(publisher->counter(), 0) << "a choice turned away uses up no number";
}

TEST_F(ScreenSharePublisherTest, AnotherParticipantSeesTheShareAndItsFrames)
{
    share();
    settle();
    const QList<ScreenShare> seen = ScreenShare::shares(bo->remoteParticipants());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.at(0).participantIdentity, "ann");
    EXPECT_EQ(seen.at(0).id, publisher->published().firstKey());

    QList<QImage> frames;
    const QPointer<MediaVideoTrack> track = bo->videoTrack(seen.at(0).trackId);
    ASSERT_TRUE(track);
    // Connected after the share has already delivered its first frame, so the list collects only
    // what is sent from here on.
    QObject::connect(track, &MediaVideoTrack::frameRendered, [&frames](const QImage &frame) { frames.append(frame); });
    source->streams().at(0)->deliverFrame();
    // There is no settle in between, so the frame has to reach Bo's track within the deliverFrame
    // call itself.
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.at(0).size(), QSize(320, 180));
    EXPECT_EQ(frames.at(0), SyntheticCaptureSource::pattern({320, 180}, 1));
    EXPECT_EQ(ScreenShare::shares(bo->remoteParticipants()).at(0).dimensions, QSizeF(320, 180));
}

} // namespace
