/*
 * Takes a bubble photo from countdown to saved avatar, in an in-process room and on a clock the
 * tests move by hand. A test advances that clock past the countdown, pushes a frame into the
 * published camera track, waits for the review and accepts the shot. Encoding and upload are
 * replaced by functions from here, so the outcome depends on the picture's size and on a chosen
 * answer. The taker works on the fixture's room and settings, which must therefore outlive it.
 */
#include "call/BubbleShotTaker.h"
#include "call/CallFixture.h"
#include "support/EventLoop.h"
#include "support/LoopbackMediaToken.h"

#include <QSignalSpy>

#include <stdexcept>

namespace {

const QString kShotRoom = QStringLiteral("bubble-shot");

// Writes the picture's size where the image data would be: a 32 by 24 frame becomes
// "data:image/jpeg;base64,32x24". A test can then tell which frame was taken without compressing
// anything.
QString encodedSize(const QImage &picture)
{
    return QStringLiteral("data:image/jpeg;base64,%1x%2").arg(picture.width()).arg(picture.height());
}

// The upload's answer, at once.
QCoro::Task<std::optional<QString>> answerUpload(std::optional<QString> key, bool fails)
{
    // The co_return below makes this a coroutine, so the exception is kept in the task and reaches
    // whoever awaits it, not whoever calls it.
    if (fails) {
        throw std::runtime_error("the service refused the picture");
    }
    co_return key;
}

// Ada's computer in a call on an in-process hub, her camera on, and the taker
// of her bubble's photo on that room alone, in the marks' time.
class BubbleShotTakerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsFolder.isValid());
        const LoopbackMediaToken token {QStringLiteral("ada"), QStringLiteral("Ada"), kShotRoom};
        await(room.connectToRoom(LoopbackMediaHub::address(kShotRoom), token.encoded()));
        taker.encodeShot = encodedSize;
    }

    void turnCameraOn() { await(room.setCameraEnabled(true, {})); }

    void pushFrame(const QImage &frame)
    {
        // Without a camera publication the loop pushes nothing and the test goes on, so
        // turnCameraOn() has to come first.
        const std::optional<MediaParticipant> local = room.localParticipant();
        ASSERT_TRUE(local);
        for (const MediaTrackPublication &track : local->tracks) {
            if (track.source == MediaTrackSource::camera && track.videoTrack) {
                track.videoTrack->pushFrame(frame);
            }
        }
    }

    void countDown()
    {
        taker.start();
        for (int step = 0; step < 3; ++step) {
            marks.advance(BubbleShotTaker::kCountdownStep);
        }
    }

    // Members are built from top to bottom and destroyed in reverse, so the taker goes before the
    // clock, room and settings it was given.
    QTemporaryDir settingsFolder;
    Computer computer {settingsFolder.filePath(QStringLiteral("settings.ini"))};
    LoopbackMediaHub hub;
    LoopbackMediaRoom room {&hub, &computer.devices};
    ManualClock marks;
    BubbleShotTaker taker {room, computer.settings, marks.clock().sleep};
};

TEST_F(BubbleShotTakerTest, WithoutACameraTrackThePhotoFailsAfterTheCountdownAndClears)
{
    // The camera was never turned on, so there is no track to take a frame from when the countdown
    // ends.
    countDown();
    runUntilIdle();
    EXPECT_EQ(taker.state().kind(), BubbleShotState::Kind::captureFailed);

    marks.advance(BubbleShotTaker::kOutcomeDuration);
    EXPECT_TRUE(taker.state().isIdle());
}

// What the upload answers decides whether the engine hears of a new avatar,
// and it hears of it before the photo shows as saved.
struct UploadAnswer
{
    const char *name;
    std::optional<QString> key;
    bool fails;
    BubbleShotState::Kind outcome;
    // One entry per announced key, with the state at that moment, such as "k-1 while review".
    QStringList heard;
};

class BubbleShotTakerUpload : public BubbleShotTakerTest, public ::testing::WithParamInterface<UploadAnswer>
{
};

TEST_P(BubbleShotTakerUpload, ASavedPhotoNamesItsKeyBeforeItShowsAsSaved)
{
    turnCameraOn();
    countDown();
    pushFrame(QImage(32, 24, QImage::Format_RGB32));
    ASSERT_TRUE(runUntil([&] { return taker.state().isReview(); }, std::chrono::seconds(10)));
    ASSERT_EQ(taker.state().shot()->dataURL, QStringLiteral("data:image/jpeg;base64,32x24"));
    QStringList heard;
    // The slot runs directly within the signal, so the state it reads is the one at emission.
    // Announcing the key after the move to saved would change the recorded text.
    QObject::connect(&taker, &BubbleShotTaker::avatarSaved, &taker, [&](const QString &key) {
        heard.append(key + QStringLiteral(" while ") + taker.state().kindName());
    });
    // The lambda is no coroutine itself: it hands copies to answerUpload(), whose frame keeps them
    // while the upload is awaited.
    taker.onAvatarCaptured = [answer = GetParam()](QString) { return answerUpload(answer.key, answer.fails); };

    taker.accept();
    runUntilIdle();

    EXPECT_EQ(taker.state().kind(), GetParam().outcome);
    EXPECT_EQ(heard, GetParam().heard);
}

// An answer without a key still ends as saved but announces nothing, while a failure leaves the
// shot in review.
INSTANTIATE_TEST_SUITE_P(
    Uploads, BubbleShotTakerUpload,
    ::testing::Values(
        UploadAnswer {
            "aKey", QStringLiteral("k-1"), false, BubbleShotState::Kind::saved, {QStringLiteral("k-1 while review")}},
        UploadAnswer {"noKey", std::nullopt, false, BubbleShotState::Kind::saved, {}},
        UploadAnswer {"aFailure", std::nullopt, true, BubbleShotState::Kind::review, {}}),
    [](const ::testing::TestParamInfo<UploadAnswer> &info) { return std::string(info.param.name); });

} // namespace
