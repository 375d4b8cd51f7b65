/*
 * Checks VideoTrackView from its geometry to the size it reports back to its track. The placement
 * test calls place() directly with plain numbers; the others load the view in a QmlScene and
 * attach a MediaVideoTrack. Frames travel from the track to the view and are checked as window
 * pixels. In the other direction the track's shownSize() follows how large its views are seen, and
 * becomes empty when none of them is.
 */
#include "ui/kit/VideoTrackView.h"
#include "ui/kit/QmlScene.h"

#include "platform/mediaroom/MediaVideoTrack.h"
#include "support/QtPrinters.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

// One row of the placement table: the sizes and the mode go in, then come the expected rectangle
// within the item (target) and the part of the frame drawn there (source).
struct PlacementCase
{
    const char *what;
    QSizeF frame;
    QSizeF item;
    bool fill;
    QRectF target;
    QRectF source;
};

TEST(VideoTrackView, PlacesTheFrameFittedOrFilledAroundTheCentre)
{
    // Fitted, 160x90 in a 100x100 item scales by 100 / 160 = 0.625, so it is 56.25 high with (100
    // - 56.25) / 2 = 21.875 above it. Filled, the target is the whole item and the frame is
    // cropped instead: 90x90 from x = (160 - 90) / 2 = 35. The tall frame keeps its width of 90
    // and a height of 45, from y = (160 - 45) / 2 = 57.5.
    const PlacementCase cases[] = {
        {"wide frame fitted in a square", {160, 90}, {100, 100}, false, {0, 21.875, 100, 56.25}, {0, 0, 160, 90}},
        {"wide frame filling a square", {160, 90}, {100, 100}, true, {0, 0, 100, 100}, {35, 0, 90, 90}},
        {"tall frame filling a wide item", {90, 160}, {200, 100}, true, {0, 0, 200, 100}, {0, 57.5, 90, 45}},
        {"same aspect either way", {320, 180}, {160, 90}, true, {0, 0, 160, 90}, {0, 0, 320, 180}},
        {"empty frame draws nothing", {0, 0}, {100, 100}, true, {}, {}},
        {"empty item draws nothing", {160, 90}, {0, 0}, false, {}, {}},
    };
    for (const PlacementCase &c : cases) {
        const VideoTrackView::Placement placement = VideoTrackView::place(c.frame, c.item, c.fill);
        EXPECT_EQ(placement.target, c.target) << c.what;
        EXPECT_EQ(placement.source, c.source) << c.what;
    }
}

// Columns 0 to 31 take the left colour and 32 to 63 the right one, so a mirrored picture can be
// told from a plain one.
QImage halves(QColor left, QColor right)
{
    QImage frame(64, 32, QImage::Format_RGB32);
    frame.fill(left);
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = frame.width() / 2; x < frame.width(); ++x) {
            frame.setPixelColor(x, y, right);
        }
    }
    return frame;
}

TEST(VideoTrackView, DrawsTheNewestFramePushedFromAnotherThreadMirroredOnRequest)
{
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Rectangle {
            color: "white"
            VideoTrackView { objectName: "video"; anchors.fill: parent; fill: false }
        }
    )"),
                   {128, 64});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    auto *view = qobject_cast<VideoTrackView *>(scene.item(QStringLiteral("video")));
    ASSERT_TRUE(view);

    MediaVideoTrack track(QStringLiteral("camera"), MediaTrackSource::camera);
    view->setTrack(&track);
    EXPECT_FALSE(view->hasFrame());

    // The first frame is all green, so green in the samples below would mean that the older frame
    // was drawn.
    QThread *producer = QThread::create([&track] {
        track.pushFrame(halves(Qt::green, Qt::green));
        track.pushFrame(halves(Qt::red, Qt::blue));
    });
    producer->start();
    // Both pushes are done once this returns, and a QThread may be deleted only after it has
    // finished. settle() then lets this thread take the frame in.
    producer->wait();
    delete producer;
    scene.settle();

    ASSERT_TRUE(view->hasFrame());
    // The 64x32 frame has the aspect of the 128x64 window and is drawn at twice its size. The
    // halves meet at x = 64, and the samples at 16 and 112 lie well inside them.
    EXPECT_EQ(scene.pixel({16, 32}), QColor(Qt::red));
    EXPECT_EQ(scene.pixel({112, 32}), QColor(Qt::blue));

    view->setMirrored(true);
    scene.settle();
    EXPECT_EQ(scene.pixel({16, 32}), QColor(Qt::blue));
    EXPECT_EQ(scene.pixel({112, 32}), QColor(Qt::red));

    view->setTrack(nullptr);
    scene.settle();
    EXPECT_FALSE(view->hasFrame());
    EXPECT_EQ(scene.pixel({16, 32}), QColor(Qt::white)) << "without a track the item is clear";
}

TEST(VideoTrackView, TellsItsTrackTheLargestSizeAVisibleViewShowsItAt)
{
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Item {
            VideoTrackView { objectName: "large"; width: 200; height: 100 }
            VideoTrackView { objectName: "small"; width: 80; height: 46 }
        }
    )"),
                   {256, 128});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    auto *large = qobject_cast<VideoTrackView *>(scene.item(QStringLiteral("large")));
    auto *small = qobject_cast<VideoTrackView *>(scene.item(QStringLiteral("small")));
    ASSERT_TRUE(large && small);
    const qreal ratio = scene.window().effectiveDevicePixelRatio();
    // Items are measured in logical units but the track is told device pixels: at a ratio of 2,
    // 200x100 becomes 400x200.
    const auto pixels = [ratio](qreal width, qreal height) { return (QSizeF(width, height) * ratio).toSize(); };

    MediaVideoTrack track(QStringLiteral("camera"), MediaTrackSource::camera);
    QList<QSize> told;
    QObject::connect(&track, &MediaVideoTrack::shownSizeChanged, [&told](QSize size) { told << size; });
    EXPECT_TRUE(track.shownSize().isEmpty()) << "no view shows it";

    small->setTrack(&track);
    large->setTrack(&track);
    EXPECT_EQ(track.shownSize(), pixels(200, 100)) << "the largest view counts";
    large->setVisible(false);
    EXPECT_EQ(track.shownSize(), pixels(80, 46)) << "a hidden view shows nothing";
    small->setSize({120, 60});
    EXPECT_EQ(track.shownSize(), pixels(120, 60));
    // The view still holds the track when it reappears, so the size rises to 200x100 again before
    // the next line withdraws it. The history below contains both steps.
    large->setVisible(true);
    large->setTrack(nullptr);
    EXPECT_EQ(track.shownSize(), pixels(120, 60)) << "a view showing another track withdraws";
    delete small;
    EXPECT_TRUE(track.shownSize().isEmpty()) << "a view that goes withdraws";
    // One entry for each step, in order: small attached, large attached, large hidden, small
    // resized, large shown, large detached, small deleted.
    const QList<QSize> expected {pixels(80, 46),   pixels(200, 100), pixels(80, 46), pixels(120, 60),
                                 pixels(200, 100), pixels(120, 60),  QSize()};
    EXPECT_EQ(told, expected);
}

// A bubble in a hidden floating panel or a minimised window is not seen,
// though the item itself stays visible.
TEST(VideoTrackView, ShowsNothingWhileItsWindowIsHiddenOrMinimised)
{
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        VideoTrackView { objectName: "video" }
    )"),
                   {64, 32});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    auto *view = qobject_cast<VideoTrackView *>(scene.item(QStringLiteral("video")));
    ASSERT_TRUE(view);
    MediaVideoTrack track(QStringLiteral("camera"), MediaTrackSource::camera);
    view->setTrack(&track);
    // The snippet gives the view no size. As the root item it is stretched to the window, so there
    // is something to report.
    const QSize shown = track.shownSize();
    ASSERT_FALSE(shown.isEmpty());

    // No settle() follows these window calls, so the track must already have its new size when
    // each of them returns.
    scene.window().hide();
    EXPECT_TRUE(track.shownSize().isEmpty()) << "hidden";
    scene.window().show();
    EXPECT_EQ(track.shownSize(), shown) << "shown again";
    scene.window().showMinimized();
    EXPECT_TRUE(track.shownSize().isEmpty()) << "minimised";
    scene.window().showNormal();
    EXPECT_EQ(track.shownSize(), shown) << "restored";
}

// A view scrolled out of a list that clips it, or moved out of its window,
// is not seen either, though it stays visible; the list's scrolling moves
// only the view's ancestors.
TEST(VideoTrackView, ShowsNothingWhileScrolledOutOfSightOrOutsideItsWindow)
{
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Item {
            Flickable {
                objectName: "list"
                width: 100; height: 60
                clip: true
                contentHeight: 400
                VideoTrackView { objectName: "video"; y: 10; width: 80; height: 40 }
            }
            VideoTrackView { objectName: "loose"; x: 110; width: 40; height: 20 }
        }
    )"),
                   {160, 120});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    auto *list = scene.item(QStringLiteral("list"));
    auto *view = qobject_cast<VideoTrackView *>(scene.item(QStringLiteral("video")));
    auto *loose = qobject_cast<VideoTrackView *>(scene.item(QStringLiteral("loose")));
    ASSERT_TRUE(list && view && loose);
    MediaVideoTrack inList(QStringLiteral("camera"), MediaTrackSource::camera);
    // Each view has its own track, since a shared one would report only the larger view and mask
    // changes to the other.
    MediaVideoTrack outside(QStringLiteral("camera"), MediaTrackSource::camera);
    view->setTrack(&inList);
    loose->setTrack(&outside);
    const QSize shown = inList.shownSize();
    ASSERT_FALSE(shown.isEmpty());

    // The view covers 10 to 50 of the content and the list shows 60 units from contentY on. At 100
    // nothing of it is left in sight; at 20 its part from 20 to 50 is, and the whole item's size
    // is reported, not that of the visible strip.
    list->setProperty("contentY", 100);
    EXPECT_TRUE(inList.shownSize().isEmpty()) << "scrolled out of the list";
    list->setProperty("contentY", 20);
    EXPECT_EQ(inList.shownSize(), shown) << "partly scrolled back: drawn whole";
    list->setProperty("contentY", 0);
    EXPECT_EQ(inList.shownSize(), shown);

    const QSize looseShown = outside.shownSize();
    ASSERT_FALSE(looseShown.isEmpty());
    // The view now spans 200 to 240, outside a window 160 wide but inside one of 260.
    loose->setX(200);
    EXPECT_TRUE(outside.shownSize().isEmpty()) << "beyond the window's right edge";
    scene.window().resize(260, 120);
    scene.settle();
    EXPECT_EQ(outside.shownSize(), looseShown) << "the window grew to take it in";
}

} // namespace
