/*
 * Exercises the photo a user can take of themselves during a call: countdown, first camera frame,
 * review, then saving or dismissing. The fixture joins with the camera on and installs a simple
 * encoder; tests advance the marks clock for the countdown, the frame timeout, the upload and the
 * time an outcome stays visible, and push frames into the local camera track by hand. Since frame
 * and clock are moved separately, a test can place a frame, a dismissal or a failure at an exact
 * point. The last test checks the state's equality without a call.
 */
#include "call/CallFixture.h"

#include <QSignalSpy>

#include <stdexcept>

// Stays outside the unnamed namespace, next to the type's own namespace, because GoogleTest looks
// it up through its argument.
void PrintTo(const BubbleShotState &state, std::ostream *out)
{
    *out << state.kindName().toStdString() << "(remaining " << state.remaining() << ", saving " << state.isSaving()
         << ", failed " << state.hasFailed() << ")";
}

namespace {

using std::chrono::milliseconds;

// Left half red, right half blue: a mirrored picture shows blue on the left.
QImage halvedFrame()
{
    QImage frame(40, 20, QImage::Format_RGB32);
    frame.fill(Qt::red);
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = frame.width() / 2; x < frame.width(); ++x) {
            frame.setPixelColor(x, y, Qt::blue);
        }
    }
    return frame;
}

QString payloadOf(const QImage &picture)
{
    // The payload holds only the size, so 40 by 20 gives "40x20" after the prefix. That tells
    // frames of different sizes apart but not a mirrored one, which is why tests also read pixels.
    return QStringLiteral("data:image/jpeg;base64,%1x%2").arg(picture.width()).arg(picture.height());
}

// An upload that takes half a second of the marks' time, then gives the key
// or fails.
QCoro::Task<std::optional<QString>> upload(Clock clock, int *calls, std::optional<QString> key, bool fails)
{
    ++*calls;
    QCoro::Task<> waiting = clock.sleep(milliseconds(500));
    co_await std::move(waiting);
    if (fails) {
        throw std::runtime_error("the service refused the picture");
    }
    co_return key;
}

class CallShot : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        ada().shotTaker()->encodeShot = payloadOf;
        ASSERT_TRUE(await(ada().join(roomId)));
        // The camera may come on after join() has returned, and without it startWithCamera() does
        // nothing, so the fixture checks it before each test.
        settle();
        ASSERT_TRUE(ada().ownMedia()->isCameraEnabled());
    }

    // Without a local camera track nothing is pushed and nothing fails, and the caller then
    // notices only a missing photo. A failed ASSERT here leaves this helper, not the test.
    void pushFrame(const QImage &frame)
    {
        const std::optional<MediaParticipant> local = ada().mediaRoom()->localParticipant();
        ASSERT_TRUE(local);
        for (const MediaTrackPublication &track : local->tracks) {
            if (track.source == MediaTrackSource::camera && track.videoTrack) {
                track.videoTrack->pushFrame(frame);
            }
        }
    }

    // Through the countdown to the moment the frame is taken.
    void countDown()
    {
        ada().shotTaker()->startWithCamera();
        // One step at a time: each wait starts when the one before ends.
        for (int step = 0; step < 3; ++step) {
            marks.advance(BubbleShotTaker::kCountdownStep);
        }
    }

    void takePhoto()
    {
        countDown();
        pushFrame(halvedFrame());
        ASSERT_TRUE(waitUntil([&] { return ada().shotTaker()->state().isReview(); }))
            << ada().shotTaker()->state().kindName().toStdString();
    }

    void uploadWith(std::optional<QString> key, bool fails)
    {
        // Key and outcome are captured by value because the callback runs at accept(), after this
        // method has returned. The counter isn't reset, so a second uploadWith() goes on counting.
        ada().shotTaker()->onAvatarCaptured
            = [this, key, fails](QString) { return upload(marks.clock(), &uploads, key, fails); };
    }

    int uploads = 0;
};

} // namespace

TEST_F(CallShot, CountsDownThenTakesTheFirstFrameAndWaitsForTheUser)
{
    ada().ownMedia()->deviceSettings().setMirrored(false);
    QSignalSpy changes(ada().shotTaker(), &BubbleShotTaker::stateChanged);
    ada().shotTaker()->startWithCamera();
    EXPECT_EQ(ada().shotTaker()->state(), BubbleShotState::countdown(3));
    marks.advance(milliseconds(999));
    EXPECT_EQ(ada().shotTaker()->state().remaining(), 3);
    marks.advance(milliseconds(1));
    EXPECT_EQ(ada().shotTaker()->state(), BubbleShotState::countdown(2));
    marks.advance(milliseconds(1000));
    EXPECT_EQ(ada().shotTaker()->state(), BubbleShotState::countdown(1));
    marks.advance(milliseconds(1000));
    // Reaching zero is not a state change of its own: the state remains a countdown until a frame
    // or the timeout arrives.
    EXPECT_TRUE(ada().shotTaker()->state().isCountdown()) << "waiting for a frame";

    const QImage frame = halvedFrame();
    pushFrame(frame);
    ASSERT_TRUE(waitUntil([&] { return ada().shotTaker()->state().isReview(); }));
    pushFrame(QImage(8, 8, QImage::Format_RGB32));
    EXPECT_EQ(ada().shotTaker()->state(), BubbleShotState::review({payloadOf(frame), frame}, false, false));
    // Equality of reviews ignores the picture, so the comparison above can't vouch for it; size
    // and colour are checked separately.
    const QImage preview = ada().shotTaker()->state().preview();
    EXPECT_EQ(preview.size(), frame.size()) << "later frames are ignored";
    EXPECT_EQ(preview.pixelColor(1, 1), QColor(Qt::red)) << "not mirrored";
    // Three countdown states and the review make four; the 8 by 8 frame pushed afterwards added
    // none.
    EXPECT_EQ(changes.count(), 4);

    marks.advance(milliseconds(60000));
    settle();
    EXPECT_TRUE(ada().shotTaker()->state().isReview()) << "a review waits for the user however long";
}

TEST_F(CallShot, TheMirrorSettingMirrorsThePhoto)
{
    ada().ownMedia()->deviceSettings().setMirrored(true);
    takePhoto();
    const QImage preview = ada().shotTaker()->state().preview();
    EXPECT_EQ(preview.pixelColor(1, 1), QColor(Qt::blue));
    // The frame is red on the left, so a mirrored one has blue at x = 1 and red at x = 38.
    EXPECT_EQ(preview.pixelColor(preview.width() - 2, 1), QColor(Qt::red));
}

TEST_F(CallShot, WithoutAFrameInTimeThePhotoFailsAndClearsAfterAPause)
{
    countDown();
    marks.advance(BubbleShotTaker::kFrameTimeout - milliseconds(1));
    // Let pending work run first, so that a timeout firing 1 ms early would show in the next
    // check.
    settle();
    EXPECT_TRUE(ada().shotTaker()->state().isCountdown());
    marks.advance(milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return ada().shotTaker()->state() == BubbleShotState::captureFailed(); }))
        << "3.8 s after the start";
    marks.advance(BubbleShotTaker::kOutcomeDuration - milliseconds(1));
    EXPECT_EQ(ada().shotTaker()->state(), BubbleShotState::captureFailed());
    marks.advance(milliseconds(1));
    EXPECT_TRUE(ada().shotTaker()->state().isIdle());
}

TEST_F(CallShot, AFrameThatCannotBeEncodedFailsAtOnce)
{
    ada().shotTaker()->encodeShot
        = [](const QImage &) -> QString { throw std::runtime_error("too large even when scaled"); };
    countDown();
    pushFrame(halvedFrame());
    // The marks clock isn't advanced after the countdown, so this failure comes from the encoder
    // and not from the frame timeout.
    ASSERT_TRUE(waitUntil([&] { return ada().shotTaker()->state() == BubbleShotState::captureFailed(); }));

    ada().shotTaker()->encodeShot = nullptr;
    countDown();
    pushFrame(halvedFrame());
    EXPECT_TRUE(waitUntil([&] { return ada().shotTaker()->state() == BubbleShotState::captureFailed(); }))
        << "without an encoder no photo can be taken";
}

TEST_F(CallShot, NothingStartsWithTheCameraOff)
{
    await(ada().ownMedia()->setCamera(false));
    QSignalSpy changes(ada().shotTaker(), &BubbleShotTaker::stateChanged);
    ada().shotTaker()->startWithCamera();
    EXPECT_TRUE(ada().shotTaker()->state().isIdle());
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(CallShot, TurningTheCameraOffDuringTheCountdownFailsThePhoto)
{
    ada().shotTaker()->startWithCamera();
    await(ada().ownMedia()->setCamera(false));
    for (int step = 0; step < 3; ++step) {
        marks.advance(BubbleShotTaker::kCountdownStep);
    }
    // With the camera off no frame can arrive, so the test runs through the whole countdown and
    // the frame timeout before it looks for the failure, which then clears like any other.
    marks.advance(BubbleShotTaker::kFrameTimeout);
    EXPECT_TRUE(waitUntil([&] { return ada().shotTaker()->state() == BubbleShotState::captureFailed(); }));
    marks.advance(BubbleShotTaker::kOutcomeDuration);
    EXPECT_TRUE(ada().shotTaker()->state().isIdle());
}

TEST_F(CallShot, DismissingOrStartingAgainDropsWhatWasUnderWay)
{
    ada().shotTaker()->startWithCamera();
    // Stops in the middle of the second step. The 5 s and the frame after the dismissal would
    // finish the photo if the old countdown were still alive.
    marks.advance(milliseconds(1500));
    ada().shotTaker()->dismiss();
    EXPECT_TRUE(ada().shotTaker()->state().isIdle());
    marks.advance(milliseconds(5000));
    pushFrame(halvedFrame());
    settle();
    EXPECT_TRUE(ada().shotTaker()->state().isIdle()) << "no frame was taken";

    takePhoto();
    ada().shotTaker()->startWithCamera();
    EXPECT_EQ(ada().shotTaker()->state(), BubbleShotState::countdown(3)) << "the reviewed photo is gone";

    takePhoto();
    await(ada().leave());
    EXPECT_TRUE(ada().shotTaker()->state().isIdle());
}

TEST_F(CallShot, AcceptingSavesOnceAndTheNewKeyBecomesTheOwnAvatar)
{
    uploadWith(QStringLiteral("avatars/new.png"), false);
    takePhoto();
    // Kept from before accept(), so the next comparison shows that only the saving flag changed
    // and the photo stayed.
    const BubbleShotState review = ada().shotTaker()->state();
    ada().shotTaker()->accept();
    EXPECT_EQ(ada().shotTaker()->state(), review.withSaving(true, false));
    ada().shotTaker()->accept();
    EXPECT_EQ(uploads, 1) << "a second accept while saving is ignored";

    // The upload's half second runs on marks, so the state remains saving until this moves it on;
    // only then does the key reach the roster.
    marks.advance(milliseconds(500));
    ASSERT_TRUE(waitUntil([&] { return ada().shotTaker()->state() == BubbleShotState::saved(); }));
    EXPECT_EQ(ada().roster()->localAvatarKey(), QStringLiteral("avatars/new.png"));
    marks.advance(BubbleShotTaker::kOutcomeDuration);
    EXPECT_TRUE(ada().shotTaker()->state().isIdle());
}

TEST_F(CallShot, AFailedSaveOffersToTryAgain)
{
    uploadWith(std::nullopt, true);
    takePhoto();
    ada().shotTaker()->accept();
    marks.advance(milliseconds(500));
    ASSERT_TRUE(waitUntil([&] { return ada().shotTaker()->state().hasFailed(); }));
    // A failed save returns to the review with the photo kept, so the user can accept again
    // without a new countdown.
    EXPECT_TRUE(ada().shotTaker()->state().isReview());
    EXPECT_FALSE(ada().shotTaker()->state().isSaving());

    // This upload succeeds but yields no key: the photo counts as saved, and the roster's avatar
    // key stays unset.
    uploadWith(std::nullopt, false);
    ada().shotTaker()->accept();
    EXPECT_EQ(uploads, 2);
    EXPECT_TRUE(ada().shotTaker()->state().isSaving());
    EXPECT_FALSE(ada().shotTaker()->state().hasFailed());
    marks.advance(milliseconds(500));
    ASSERT_TRUE(waitUntil([&] { return ada().shotTaker()->state() == BubbleShotState::saved(); }));
    EXPECT_EQ(ada().roster()->localAvatarKey(), std::nullopt) << "the service named no key";
}

TEST_F(CallShot, WithoutAnUploadThePhotoCountsAsSaved)
{
    takePhoto();
    ada().shotTaker()->accept();
    // With no callback there is nothing to wait for, so the state is saved as soon as accept()
    // returns.
    EXPECT_EQ(ada().shotTaker()->state(), BubbleShotState::saved());
    EXPECT_EQ(ada().roster()->localAvatarKey(), std::nullopt);
    marks.advance(BubbleShotTaker::kOutcomeDuration);
    EXPECT_TRUE(ada().shotTaker()->state().isIdle());
}

TEST_F(CallShot, DismissingDuringASaveDropsTheKeyThatComesBack)
{
    uploadWith(QStringLiteral("avatars/late.png"), false);
    takePhoto();
    ada().shotTaker()->accept();
    ada().shotTaker()->dismiss();
    // The upload itself isn't stopped by the dismissal and still completes here; its result must
    // neither bring back a state nor set the avatar.
    marks.advance(milliseconds(500));
    settle();
    EXPECT_TRUE(ada().shotTaker()->state().isIdle());
    EXPECT_EQ(ada().roster()->localAvatarKey(), std::nullopt);
}

// Reviews are compared by payload and flags and not by pixels, so a red 4 by 4 and a green 8 by 8
// picture with one payload are equal, while a changed saving flag or payload makes them differ.
TEST(BubbleShotState, ReviewsOfTheSamePayloadAreEqualWhateverTheirPictures)
{
    QImage first(4, 4, QImage::Format_RGB32);
    first.fill(Qt::red);
    QImage second(8, 8, QImage::Format_RGB32);
    second.fill(Qt::green);
    const QString payload = QStringLiteral("data:image/jpeg;base64,AAAA");
    EXPECT_EQ(BubbleShotState::review({payload, first}, false, false),
              BubbleShotState::review({payload, second}, false, false));
    EXPECT_NE(BubbleShotState::review({payload, first}, false, false),
              BubbleShotState::review({payload, first}, true, false));
    EXPECT_NE(BubbleShotState::review({payload, first}, false, false),
              BubbleShotState::review({payload + QStringLiteral("B"), first}, false, false));
    EXPECT_NE(BubbleShotState::countdown(2), BubbleShotState::countdown(1));
    // The flags belong to a review; on another state, such as saved, withSaving() changes nothing.
    EXPECT_EQ(BubbleShotState::saved().withSaving(true, true), BubbleShotState::saved());
}
