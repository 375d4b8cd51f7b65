/*
 * Captures X11 screens and windows by reading their pixels with GetImage. X11CaptureSource lists
 * the targets on its own connection, lets a worker thread add thumbnails over a second one, and
 * passes the list to the chooser it was given. A started stream has a further connection and reads
 * frames on its own thread, which runs onFrame and onStopped too. An id such as "screen:0" or
 * "window:1a" ties the steps together: it tells stream() what to read, and for a screen it is the
 * key into m_screenRects, which targets() must have filled first.
 */
#include "platform/capture/X11CaptureSource.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QWindow>
#include <QtConcurrent>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

const QString kScreenPrefix = QStringLiteral("screen:");
const QString kWindowPrefix = QStringLiteral("window:");

// xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter. A
// failed request gives null, which unique_ptr does not pass to it.
template<typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply> ReplyPointer<Reply> owned(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 1 asks for existing atoms only: a name nobody has registered gives XCB_ATOM_NONE, for
    // which property() returns nothing.
    const auto reply = owned(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE) {
        return {};
    }
    // The length counts four-byte units: 4096 of them are 16384 bytes, so a list of window ids is
    // read up to 4096 entries.
    const auto reply = owned(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 4096), nullptr));
    if (!reply) {
        return {};
    }
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The window manager hint is UTF-8 and is preferred; the older WM_NAME is read as Latin-1 when the
// hint is missing or empty.
QString titleOf(xcb_connection_t *connection, xcb_window_t window)
{
    const QByteArray name = property(connection, window, atom(connection, "_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY);
    if (!name.isEmpty()) {
        return QString::fromUtf8(name);
    }
    return QString::fromLatin1(property(connection, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY));
}

// The window manager's own list comes first. Without it, the root's children are walked and those
// shown and not override-redirect are taken, which leaves out the usual menus and tooltips.
QList<xcb_window_t> managedWindows(xcb_connection_t *connection)
{
    const xcb_window_t root = rootOf(connection);
    const QByteArray list = property(connection, root, atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    QList<xcb_window_t> windows;
    if (!list.isEmpty()) {
        const auto *ids = reinterpret_cast<const xcb_window_t *>(list.constData());
        windows = QList<xcb_window_t>(ids, ids + list.size() / qsizetype(sizeof(xcb_window_t)));
        return windows;
    }
    const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) {
        return windows;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = owned(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect) {
            windows.append(children[i]);
        }
    }
    return windows;
}

// The picture of a drawable's rectangle, or none when it cannot be read (a
// window that closed or was hidden).
std::optional<QImage> grab(xcb_connection_t *connection, xcb_drawable_t drawable, QRect rect)
{
    const auto reply = owned(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()),
                                          int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0U),
                            nullptr));
    // Four bytes a pixel: 1920 by 1080 needs 8294400 bytes. A shorter reply or a depth under 24 is
    // refused, as QImage would otherwise read past the data or misread it. The picture is copied
    // below because the reply's memory is freed on return.
    const qsizetype expected = qsizetype(rect.width()) * rect.height() * 4;
    if (!reply || reply->depth < 24 || xcb_get_image_data_length(reply.get()) < expected) {
        return std::nullopt;
    }
    // 24- and 32-bit visuals keep a pixel in four bytes, blue first, as Qt's
    // RGB32 does on this byte order.
    return QImage(xcb_get_image_data(reply.get()), rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32)
        .copy();
}

// This program's own windows: sharing one would show the call inside itself.
QSet<xcb_window_t> ownWindows()
{
    QSet<xcb_window_t> windows;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (const QWindow *window : QGuiApplication::allWindows()) {
            // winId() would create a native window where there is none yet, so windows without a
            // handle are skipped.
            if (window->handle()) {
                windows.insert(xcb_window_t(window->winId()));
            }
        }
    }
    return windows;
}

std::optional<xcb_window_t> windowOf(const QString &id)
{
    bool isNumber = false;
    // Both prefixes have seven characters, so "screen:0" also parses as a number here; the prefix
    // test below is what turns it away. "window:1a" gives 26.
    const auto window = xcb_window_t(id.mid(kWindowPrefix.size()).toUInt(&isNumber, 16));
    return id.startsWith(kWindowPrefix) && isNumber ? std::optional(window) : std::nullopt;
}

// Runs on a pool thread, so it takes copies of everything and opens a connection of its own. A
// target whose picture cannot be read keeps its place in the list without a new thumbnail.
QList<CaptureTarget> withPictures(QByteArray display, QList<CaptureTarget> targets, QHash<QString, QRect> screenRects)
{
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (!xcb_connection_has_error(connection)) {
        for (CaptureTarget &target : targets) {
            const std::optional<xcb_window_t> window = windowOf(target.id);
            const std::optional<QImage> picture = window
                ? grab(connection, *window, QRect(QPoint(), target.pixelSize()))
                : grab(connection, rootOf(connection), screenRects.value(target.id));
            if (picture) {
                target.thumbnail
                    = picture->scaled(X11CaptureSource::kThumbnailBound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
        }
    }
    // xcb_connect does not return null on failure, and a connection in error must be given back as
    // well.
    xcb_disconnect(connection);
    return targets;
}

// Whether the server tells the pointer's picture, which it keeps out of
// what GetImage reads.
bool canReadPointer(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!extension || !extension->present) {
        return false;
    }
    // XFixes expects the version to be agreed before its other requests on a connection, so
    // paintPointer() depends on this call having been made.
    const auto version = owned(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    return version && version->major_version >= 1;
}

// Where a drawable's top left lies on its screen.
QPoint screenOrigin(xcb_connection_t *connection, xcb_drawable_t drawable)
{
    // With the root as the destination, the point 0, 0 of the drawable comes back in screen
    // coordinates. A failed reply gives 0, 0.
    const auto place = owned(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, drawable, rootOf(connection), 0, 0), nullptr));
    return place ? QPoint(place->dst_x, place->dst_y) : QPoint();
}

// Paints the pointer as it shows now over a frame whose top left lies at
// origin on the screen.
void paintPointer(xcb_connection_t *connection, QImage &frame, QPoint origin)
{
    const auto cursor
        = owned(xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr));
    if (!cursor || cursor->width == 0 || cursor->height == 0
        || xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get()) < cursor->width * cursor->height) {
        return;
    }
    // The server keeps the picture as premultiplied ARGB, a pixel to a
    // 32-bit word, as Qt's premultiplied ARGB32 does.
    const QImage picture(reinterpret_cast<const uchar *>(xcb_xfixes_get_cursor_image_cursor_image(cursor.get())),
                         cursor->width, cursor->height, cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
    // The hot spot is the pixel that points. A pointer at 300, 200 with hot spot 4, 4 over a
    // window at 100, 50 is drawn at 196, 146; the painter clips what falls outside the frame.
    const QPoint topLeft = QPoint(cursor->x - cursor->xhot, cursor->y - cursor->yhot) - origin;
    QPainter painter(&frame);
    painter.drawImage(topLeft, picture);
}

// A window's size as it is now; none once the window is gone.
std::optional<QSize> sizeOf(xcb_connection_t *connection, xcb_window_t window)
{
    const auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry) {
        return std::nullopt;
    }
    return QSize(geometry->width, geometry->height);
}

// Reads frames on a thread of its own until stopped. The X connection is
// the stream's own, so the grabbing never waits on the application's. A
// window is followed as it is resized: its share ends only when it is gone.
class X11CaptureStream : public CaptureStream
{
public:
    X11CaptureStream(QByteArray display, xcb_drawable_t drawable, QRect rect, bool isWindow)
        : m_display(std::move(display))
        , m_drawable(drawable)
        , m_rect(rect)
        , m_isWindow(isWindow)
    {
    }

    ~X11CaptureStream() override { halt(); }

    QCoro::Task<> start() override
    {
        m_connection = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            throw CaptureError("the X server cannot be reached");
        }
        // The window may have changed size since it was listed, so the rectangle given to the
        // constructor is replaced. A window that is gone gives an empty one and fails the check
        // below.
        if (m_isWindow) {
            m_rect = QRect(QPoint(0, 0), sizeOf(m_connection, m_drawable).value_or(QSize()));
        }
        // One picture is read and thrown away, so an unreadable target is reported to the caller
        // and not later from the thread. The connection left open by this throw is closed by
        // halt().
        if (m_rect.isEmpty() || !grab(m_connection, m_drawable, m_rect)) {
            throw CaptureError("the chosen screen or window cannot be read");
        }
        m_showsPointer = canReadPointer(m_connection);
        // Set before the thread starts, or run() could find it false and return at once. The
        // connection, rectangle and pointer flag the thread reads are set by now too.
        m_running = true;
        m_thread = std::thread([this] { run(); });
        co_return;
    }

    QCoro::Task<> stop() override
    {
        halt();
        co_return;
    }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto interval = std::chrono::microseconds(1000000 / CaptureSource::kFramesPerSecond);
        auto next = Clock::now();
        while (m_running) {
            const std::optional<QRect> rect = currentRect();
            if (!rect) {
                // The thread ends itself here but stays joinable, so halt() still joins it.
                // onStopped runs on this thread and must not stop or destroy the stream directly,
                // as halt() would then join the thread from within.
                m_running = false;
                if (onStopped) {
                    onStopped(QStringLiteral("the shared window or screen is gone"));
                }
                return;
            }
            // A window hidden or resized between the two requests gives no
            // picture this time; the next frame tries again.
            std::optional<QImage> frame = rect->isEmpty() ? std::nullopt : grab(m_connection, m_drawable, *rect);
            if (frame && m_showsPointer) {
                // The root starts at 0, 0 of the screen, so the corner of a screen's rectangle is
                // already its origin; a window may have moved and is asked at each frame.
                const QPoint origin = m_isWindow ? screenOrigin(m_connection, m_drawable) : rect->topLeft();
                paintPointer(m_connection, *frame, origin);
            }
            if (frame && onFrame) {
                onFrame(*frame);
            }
            // The next frame is counted from the last due time, not from now, so the cost of a
            // grab does not slow the rate; after a late frame the sleep returns at once until the
            // schedule is met again.
            next += interval;
            std::this_thread::sleep_until(next);
        }
    }

    // What to read now: a window at its present size, a screen as chosen;
    // none when the window is gone or the server is.
    std::optional<QRect> currentRect() const
    {
        if (xcb_connection_has_error(m_connection)) {
            return std::nullopt;
        }
        if (!m_isWindow) {
            return m_rect;
        }
        const std::optional<QSize> size = sizeOf(m_connection, m_drawable);
        return size ? std::optional(QRect(QPoint(0, 0), *size)) : std::nullopt;
    }

    // The flag ends the loop, the join waits for the last frame, and only then is the connection
    // closed that the thread was reading from. It can run again, as it does for stop() followed by
    // the destructor: a joined thread and a null connection are passed over.
    void halt()
    {
        m_running = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }

    QByteArray m_display;
    xcb_drawable_t m_drawable;
    QRect m_rect;
    bool m_isWindow;
    xcb_connection_t *m_connection = nullptr;
    bool m_showsPointer = false;
    std::atomic<bool> m_running = false;
    std::thread m_thread;
};

} // namespace

X11CaptureSource::X11CaptureSource(Chooser chooser, const QByteArray &display)
    : m_chooser(std::move(chooser))
    , m_display(display)
    , m_connection(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr))
{
}

X11CaptureSource::~X11CaptureSource()
{
    xcb_disconnect(m_connection);
}

bool X11CaptureSource::isAvailable() const
{
    return xcb_connection_has_error(m_connection) == 0;
}

QList<CaptureTarget> X11CaptureSource::targets()
{
    if (!isAvailable()) {
        return {};
    }
    return screens() + windows();
}

QList<CaptureTarget> X11CaptureSource::screens()
{
    QList<CaptureTarget> targets;
    // Ids are positions in the present screen list, so the rectangles of an earlier listing are
    // dropped with it.
    m_screenRects.clear();
    const QList<QScreen *> screens = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::screens()
        : QList<QScreen *>();
    for (qsizetype index = 0; index < screens.size(); ++index) {
        const QScreen *screen = screens.at(index);
        const double scale = screen->devicePixelRatio();
        const QRect geometry = screen->geometry();
        const QString id = kScreenPrefix + QString::number(index);
        // The target keeps the logical size with its scale, while the rectangle's size is in
        // device pixels: 1280 by 720 at 1.5 becomes 1920 by 1080.
        m_screenRects.insert(id,
                             QRect(QPoint(int(geometry.x() * scale), int(geometry.y() * scale)),
                                   QSize(int(geometry.width() * scale), int(geometry.height() * scale))));
        targets.append(CaptureTarget {.kind = CaptureTarget::Kind::screen,
                                      .id = id,
                                      .title = screen->name(),
                                      .size = geometry.size(),
                                      .scale = scale});
    }
    return targets;
}

QList<CaptureTarget> X11CaptureSource::windows()
{
    QList<CaptureTarget> targets;
    const QSet<xcb_window_t> own = ownWindows();
    for (const xcb_window_t window : managedWindows(m_connection)) {
        if (own.contains(window)) {
            continue;
        }
        const QString title = titleOf(m_connection, window);
        const auto geometry
            = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        if (title.isEmpty() || !geometry || geometry->width < kSmallestWindow.width()
            || geometry->height < kSmallestWindow.height()) {
            continue;
        }
        targets.append(CaptureTarget {.kind = CaptureTarget::Kind::window,
                                      .id = kWindowPrefix + QString::number(window, 16),
                                      .title = title,
                                      .size = QSize(geometry->width, geometry->height)});
    }
    return targets;
}

QCoro::Task<std::optional<CaptureTarget>> X11CaptureSource::pick()
{
    if (!isAvailable()) {
        throw CaptureError("no X11 display to share from");
    }
    if (!m_chooser) {
        throw CaptureError("no picker to choose a screen or window with");
    }
    // Copied into the coroutine, so the chooser is not read from this object after the wait for
    // the pictures.
    const Chooser chooser = m_chooser;
    QCoro::Task<QList<CaptureTarget>> picturing = pictured(targets());
    const QList<CaptureTarget> offered = co_await std::move(picturing);
    QCoro::Task<std::optional<CaptureTarget>> choosing = chooser(offered);
    co_return co_await std::move(choosing);
}

QCoro::Task<QList<CaptureTarget>> X11CaptureSource::pictured(QList<CaptureTarget> targets) const
{
    co_return co_await QtConcurrent::run(withPictures, m_display, std::move(targets), m_screenRects);
}

std::unique_ptr<CaptureStream> X11CaptureSource::stream(const CaptureTarget &target)
{
    // An id that is no number gives window 0, and a screen id not in m_screenRects gives an empty
    // rectangle; both are reported by the stream's start(), not here.
    const xcb_window_t root = isAvailable() ? rootOf(m_connection) : xcb_window_t(0);
    if (target.id.startsWith(kWindowPrefix)) {
        return std::make_unique<X11CaptureStream>(m_display, windowOf(target.id).value_or(0),
                                                  QRect(QPoint(0, 0), target.pixelSize()), true);
    }
    return std::make_unique<X11CaptureStream>(m_display, root, m_screenRects.value(target.id), false);
}
