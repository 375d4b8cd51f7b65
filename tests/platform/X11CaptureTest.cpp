/*
 * Runs X11CaptureSource against a real X server, using windows the tests open over xcb connections
 * of their own. The fixture shows one window of a known colour, and the source's picker callback
 * records what it was offered and chooses that window. The tests then check the targets, or start
 * a stream and compare its frames with the colour, size and pointer they set up themselves. Frames
 * and stop reasons come through callbacks, so the tests store them under a mutex and poll with
 * waitUntil. Several tests also save a picture to the output folder.
 */
#include "platform/capture/X11CaptureSource.h"
#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TestRunLog.h"

#include <QGuiApplication>
#include <QRasterWindow>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

const QString kTitle = QStringLiteral("Plendix capture test");
// Frame pixels are masked with 0xffffff before they are compared with this, which drops their
// alpha byte.
constexpr quint32 kColour = 0x2a7f3c; // RGB
constexpr QSize kSize {160, 90};

// A plain window of one colour on the X server, mapped for as long as it
// lives.
class ColouredWindow
{
public:
    // The default place is repeated as numbers in the pointer test, which needs the window's
    // origin on the screen; change both together.
    explicit ColouredWindow(const QString &title = kTitle, QSize size = kSize, QPoint at = {40, 30})
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        // xcb_connect reports failure through the connection's error state, not a null pointer.
        // Returning here leaves m_window at 0, so isShown() stays false.
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = {kColour};
        // The border width is 0, so the window's content begins exactly at the given place. With a
        // back pixel set, the server paints the window itself and no expose event has to be
        // handled here.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(at.x()), int16_t(at.y()),
                          uint16_t(size.width()), uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const QByteArray name = title.toUtf8();
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(name.size()), name.constData());
        xcb_map_window(m_connection, m_window);
        // xcb only buffers requests; without the flush the window might not appear until something
        // else sends them.
        xcb_flush(m_connection);
    }
    ~ColouredWindow()
    {
        close();
        xcb_disconnect(m_connection);
    }

    bool isShown() const
    {
        if (m_window == 0) {
            return false;
        }
        // Waiting for the reply makes this a round trip to the server. The reply is null if the
        // request failed, which counts as not shown, and free accepts null.
        xcb_get_window_attributes_reply_t *reply
            = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }

    void resize(QSize size)
    {
        const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
        xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(m_connection);
    }

    void close()
    {
        if (m_window != 0) {
            xcb_destroy_window(m_connection, m_window);
            xcb_flush(m_connection);
            // Zeroing the id lets the destructor call close() again after a test has closed the
            // window, and makes isShown() answer false.
            m_window = 0;
        }
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
};

// Polls until the condition holds, or gives up after five seconds. Qt's events are handled between
// the checks, so work that depends on this thread's event loop can go on meanwhile.
bool waitUntil(const std::function<bool()> &ready)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > 5000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

class X11Capture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture's members are already built at this point, even without a display; skipping
        // here keeps the test body from running.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        }
        // The window is mapped asynchronously, so a test that began earlier might not find it
        // among the targets.
        ASSERT_TRUE(waitUntil([&] { return window.isShown(); }));
    }

    std::optional<CaptureTarget> testWindow()
    {
        for (const CaptureTarget &target : source.targets()) {
            if (target.kind == CaptureTarget::Kind::window && target.title == kTitle) {
                return target;
            }
        }
        return std::nullopt;
    }

    ColouredWindow window;
    QList<CaptureTarget> offered;
    // The callback uses offered and, through testWindow(), window's title in source's own list.
    // Being declared last, source is destroyed first, while the members its callback refers to
    // still exist.
    X11CaptureSource source {[this](QList<CaptureTarget> targets) -> QCoro::Task<std::optional<CaptureTarget>> {
        offered = targets;
        co_return testWindow();
    }};
};

TEST_F(X11Capture, OffersTheScreensAndTheWindowWithItsTitle)
{
    ASSERT_TRUE(source.isAvailable());
    // pick() runs the fixture's callback, which fills offered, so offered is read only afterwards.
    const std::optional<CaptureTarget> picked = await(source.pick());
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->size, kSize);
    EXPECT_EQ(picked->kind, CaptureTarget::Kind::window);
    EXPECT_TRUE(std::any_of(offered.cbegin(), offered.cend(),
                            [](const CaptureTarget &target) { return target.kind == CaptureTarget::Kind::screen; }));
}

// The picker is offered neither a tray's panel nor this program's own
// window, and each target it is offered comes with its picture.
TEST_F(X11Capture, OffersPicturesOfWhatCanBeSharedAndLeavesOutTheTinyAndItsOwn)
{
    ColouredWindow panel(QStringLiteral("panel"), QSize(46, 28), QPoint(400, 300));
    QRasterWindow own;
    own.setTitle(QStringLiteral("Plendix's own window"));
    own.setGeometry(600, 400, 300, 200);
    own.show();
    // Both windows have to be on the screen first, or their absence from the list would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return panel.isShown() && own.isExposed(); }));
    const auto titles = [&] {
        QStringList listed;
        for (const CaptureTarget &target : source.targets()) {
            listed << target.title;
        }
        return listed;
    };
    // Seeing the test window listed shows that listing works before the two absences are checked.
    ASSERT_TRUE(waitUntil([&] { return titles().contains(kTitle); }));
    EXPECT_FALSE(titles().contains(QStringLiteral("panel"))) << "too small to share";
    EXPECT_FALSE(titles().contains(QStringLiteral("Plendix's own window")));

    ASSERT_TRUE(await(source.pick()));
    ASSERT_FALSE(offered.isEmpty());
    for (const CaptureTarget &target : offered) {
        EXPECT_FALSE(target.thumbnail.isNull()) << target.title.toStdString();
        EXPECT_LE(target.thumbnail.width(), X11CaptureSource::kThumbnailBound.width());
        EXPECT_LE(target.thumbnail.height(), X11CaptureSource::kThumbnailBound.height());
        if (target.title == kTitle) {
            const QImage &picture = target.thumbnail;
            // The middle of the picture lies well away from the edges, where scaling could blend
            // in other colours.
            EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() / 2) & 0xffffff, kColour);
            const QString folder = QStringLiteral(PLENDIX_TEST_OUTPUT_DIR);
            QDir().mkpath(folder);
            picture.save(folder + QStringLiteral("/picker-window-thumbnail.png"));
        }
    }
}

TEST_F(X11Capture, CapturesARealWindowAndStopsWhenItCloses)
{
    const std::optional<CaptureTarget> target = testWindow();
    ASSERT_TRUE(target);
    std::unique_ptr<CaptureStream> stream = source.stream(*target);
    QMutex lock;
    QList<QImage> frames;
    std::optional<QString> stopped;
    // The callbacks are set before start(), so the first frame is not missed. They take the lock
    // because they may run on another thread than the test's.
    stream->onFrame = [&](const QImage &frame) {
        QMutexLocker locked(&lock);
        frames.append(frame);
    };
    stream->onStopped = [&](const QString &reason) {
        QMutexLocker locked(&lock);
        stopped = reason;
    };
    await(stream->start());
    // The window never changes its content, so a second frame shows that frames keep coming
    // without a repaint.
    ASSERT_TRUE(waitUntil([&] {
        QMutexLocker locked(&lock);
        return frames.size() >= 2;
    }));

    QImage first;
    {
        QMutexLocker locked(&lock);
        first = frames.first();
    }
    const QString folder = QStringLiteral(PLENDIX_TEST_OUTPUT_DIR);
    QDir().mkpath(folder);
    ASSERT_TRUE(first.save(folder + "/x11-capture-first-frame.png"));
    EXPECT_EQ(first.size(), kSize);
    EXPECT_EQ(first.pixel(0, 0) & 0xffffff, kColour);
    // Opposite corners, (0, 0) and (159, 89), would reveal a picture that is shifted or cut short.
    EXPECT_EQ(first.pixel(kSize.width() - 1, kSize.height() - 1) & 0xffffff, kColour);

    window.close();
    ASSERT_TRUE(waitUntil([&] {
        QMutexLocker locked(&lock);
        return stopped.has_value();
    }));
    // The callbacks refer to locals declared after stream, which are destroyed before it, so the
    // capture is stopped while they still exist.
    await(stream->stop());
}

// Made smaller, the window is still shared, at its new size.
TEST_F(X11Capture, FollowsAWindowThatIsResized)
{
    const std::optional<CaptureTarget> target = testWindow();
    ASSERT_TRUE(target);
    std::unique_ptr<CaptureStream> stream = source.stream(*target);
    QMutex lock;
    QImage latest;
    std::optional<QString> stopped;
    stream->onFrame = [&](const QImage &frame) {
        QMutexLocker locked(&lock);
        latest = frame;
    };
    stream->onStopped = [&](const QString &reason) {
        QMutexLocker locked(&lock);
        stopped = reason;
    };
    await(stream->start());
    // Also ends when the stream stops, so that a stopped capture is reported at once with its
    // reason instead of after the full wait.
    const auto shows = [&](QSize size) {
        return waitUntil([&] {
            QMutexLocker locked(&lock);
            return latest.size() == size || stopped;
        });
    };
    ASSERT_TRUE(shows(kSize));

    // First 150x90, narrower only, then 240x130, larger both ways than the window began.
    for (const QSize size : {QSize(kSize.width() - 10, kSize.height()), QSize(240, 130)}) {
        window.resize(size);
        ASSERT_TRUE(shows(size));
        // Taken only after shows() has returned, since shows() locks the same non-recursive mutex.
        QMutexLocker locked(&lock);
        EXPECT_FALSE(stopped) << stopped->toStdString();
        EXPECT_EQ(latest.size(), size);
        EXPECT_EQ(latest.pixel(size.width() - 1, size.height() - 1) & 0xffffff, kColour);
    }
    {
        QMutexLocker locked(&lock);
        const QString folder = QStringLiteral(PLENDIX_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(latest.save(folder + "/x11-capture-resized-window.png"));
    }

    window.close();
    EXPECT_TRUE(waitUntil([&] {
        QMutexLocker locked(&lock);
        return stopped.has_value();
    }));
    await(stream->stop());
}

// The pointer as the server shows it: its picture, premultiplied, and where
// that picture's top left lies on the screen.
struct Pointer
{
    QImage picture;
    QPoint topLeft;
};

// Moves the pointer over the test window and reads back how it shows.
std::optional<Pointer> pointerMovedTo(QPoint place)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The place counts from the root window's top left, so it is a position on the whole screen.
    xcb_warp_pointer(connection, XCB_NONE, screen->root, 0, 0, 0, 0, int16_t(place.x()), int16_t(place.y()));
    // XFixes expects a client to negotiate the version before its other requests; the answer
    // itself is not needed.
    free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
    xcb_xfixes_get_cursor_image_reply_t *cursor
        = xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr);
    std::optional<Pointer> pointer;
    // A pointer that ended up elsewhere, or no reply at all, gives an empty result.
    if (cursor && cursor->x == place.x() && cursor->y == place.y()) {
        const QImage picture(reinterpret_cast<const uchar *>(xcb_xfixes_get_cursor_image_cursor_image(cursor)),
                             cursor->width, cursor->height, cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
        // The image only wraps the reply's memory, so it is copied before the reply is freed. The
        // server gives the hotspot's position: with a hotspot of (4, 4) at (110, 70), the
        // picture's top left is (106, 66).
        pointer = Pointer {picture.copy(), place - QPoint(cursor->xhot, cursor->yhot)};
    }
    free(cursor);
    xcb_disconnect(connection);
    return pointer;
}

// The server leaves the pointer out of what it reads; a shared screen or
// window shows it where the user sees it.
TEST_F(X11Capture, TheSharedScreenAndWindowShowThePointerWhereItIs)
{
    const QPoint overWindow(40 + 70, 30 + 40);
    const std::optional<Pointer> pointer = pointerMovedTo(overWindow);
    ASSERT_TRUE(pointer) << "the server tells the pointer's picture and place";
    ASSERT_FALSE(pointer->picture.isNull());

    // Kept in a variable because screen is an iterator into it.
    const QList<CaptureTarget> targets = source.targets();
    const auto screen = std::find_if(targets.cbegin(), targets.cend(), [](const CaptureTarget &target) {
        return target.kind == CaptureTarget::Kind::screen;
    });
    ASSERT_NE(screen, targets.cend());
    struct Case
    {
        CaptureTarget target;
        QPoint origin; // the frame's top left on the screen
    };
    for (const Case &c : {Case {*screen, {0, 0}}, Case {*testWindow(), {40, 30}}}) {
        std::unique_ptr<CaptureStream> stream = source.stream(c.target);
        QMutex lock;
        QImage latest;
        stream->onFrame = [&](const QImage &frame) {
            QMutexLocker locked(&lock);
            latest = frame;
        };
        await(stream->start());
        ASSERT_TRUE(waitUntil([&] {
            QMutexLocker locked(&lock);
            return !latest.isNull();
        }));
        // Stopped before latest is read below without the lock.
        await(stream->stop());

        int opaque = 0;
        for (int y = 0; y < pointer->picture.height(); ++y) {
            for (int x = 0; x < pointer->picture.width(); ++x) {
                const QRgb drawn = pointer->picture.pixel(x, y);
                // Translucent pixels are blended with whatever lies beneath, so only opaque ones
                // have a known colour.
                if (qAlpha(drawn) == 255) {
                    ++opaque;
                    // From the screen to the frame: a picture whose top left is at (106, 66)
                    // starts there in the screen's frame, but at (66, 36) in that of the window at
                    // (40, 30).
                    const QPoint at = pointer->topLeft - c.origin + QPoint(x, y);
                    EXPECT_EQ(latest.pixel(at) & 0xffffff, drawn & 0xffffff)
                        << (c.target.kind == CaptureTarget::Kind::screen ? "screen" : "window") << " at " << at.x()
                        << ", " << at.y();
                }
            }
        }
        // Without an opaque pixel the loop would have compared nothing and still passed.
        EXPECT_GT(opaque, 0);
        const QString folder = QStringLiteral(PLENDIX_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(latest.save(folder
                                + (c.target.kind == CaptureTarget::Kind::screen ? "/x11-capture-screen-pointer.png"
                                                                                : "/x11-capture-window-pointer.png")));
    }
}

TEST_F(X11Capture, AWindowThatIsGoneCannotStart)
{
    // Taken while the window still exists, since afterwards testWindow() finds nothing.
    CaptureTarget gone = *testWindow();
    window.close();
    // The window is destroyed over its own connection, so the test waits until the source no
    // longer lists it.
    ASSERT_TRUE(waitUntil([&] { return !testWindow(); }));
    std::unique_ptr<CaptureStream> stream = source.stream(gone);
    EXPECT_THROW(await(stream->start()), CaptureError);
}

} // namespace

int main(int argc, char **argv)
{
    // Created before any test runs, since the tests open a Qt window and process Qt's events.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Plendix"));
    const TestRunLog log;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
