#include "ui/bubbles/CirclePicture.h"

#include "platform/mediaroom/MediaVideoTrack.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

QImage frameOf(QColor colour)
{
    QImage frame(32, 24, QImage::Format_RGB32);
    frame.fill(colour);
    return frame;
}

// A camera pushing frames as fast as it can from a thread of its own.
class PushingCamera
{
public:
    explicit PushingCamera(MediaVideoTrack &track)
        : m_thread([this, &track] {
            const QImage frame = frameOf(Qt::darkCyan);
            while (!m_stop.load()) {
                track.pushFrame(frame);
                m_pushed.fetch_add(1);
            }
        })
    {
    }
    ~PushingCamera()
    {
        m_stop.store(true);
        m_thread.join();
    }
    int pushed() const { return m_pushed.load(); }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_pushed = 0;
    std::thread m_thread;
};

} // namespace

TEST(CirclePicture, ShowsTheNewestFrameOfItsTrackOnItsOwnThread)
{
    MediaVideoTrack track(QStringLiteral("camera"), MediaTrackSource::camera);
    CirclePicture picture;
    picture.setTrack(&track);
    std::thread([&track] {
        track.pushFrame(frameOf(Qt::red));
        track.pushFrame(frameOf(Qt::blue));
    }).join();
    EXPECT_FALSE(picture.hasPicture()) << "taken on the item's thread, on a later turn";
    ASSERT_TRUE(QTest::qWaitFor([&picture] { return picture.hasPicture(); }, 2000));
    EXPECT_EQ(picture.image().pixelColor(0, 0), QColor(Qt::blue));
}

// A bubble showing a camera goes away (the participant left, the layout
// changed) while the camera's thread is handing it a frame.
TEST(CirclePicture, GoesAwayWhileACameraThreadPushesFramesIntoIt)
{
    MediaVideoTrack track(QStringLiteral("camera"), MediaTrackSource::camera);
    PushingCamera camera(track);
    for (int round = 0; round < 300; ++round) {
        auto picture = std::make_unique<CirclePicture>();
        picture->setTrack(&track);
        const int before = camera.pushed();
        // Bounded: the camera thread pushes continuously.
        ASSERT_TRUE(QTest::qWaitFor([&camera, before] { return camera.pushed() > before + 2; }, 5000));
        picture.reset();
        QCoreApplication::processEvents();
    }
    EXPECT_GT(camera.pushed(), 300);
}
