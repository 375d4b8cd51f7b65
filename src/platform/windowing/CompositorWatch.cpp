/*
 * Finds out on X11 whether a client owns the compositing manager's selection for the default
 * screen, and follows changes of that owner. The constructor resolves the selection's atom,
 * subscribes to XFixes events where the extension is present, and asks once; later a matching
 * native event queues the same question. Without a connection, an atom or a screen the constructor
 * returns early, and the initial answer, compositing, stands.
 */
#include "platform/windowing/CompositorWatch.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace {

// xcb hands replies over as malloc'ed memory that the caller must free. A null reply needs no care
// here, as unique_ptr then skips the deleter.
template<typename Reply> std::unique_ptr<Reply, decltype(&std::free)> owned(Reply *reply)
{
    return {reply, &std::free};
}

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && QGuiApplication::platformName() == QLatin1String("xcb") ? x11->connection() : nullptr;
}

// The default screen's number, as the display name gives it ("host:0.1").
int defaultScreenNumber()
{
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name makes xcb read the DISPLAY variable; if that cannot be parsed, screen 0 is
    // assumed.
    const bool parsed = xcb_parse_display(nullptr, &host, &display, &screen) != 0;
    std::free(host);
    return parsed ? screen : 0;
}

xcb_screen_t *screenNumbered(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screens can only be walked, so the number counts down: 1 skips the first screen and
    // returns the second. A number past the last screen gives null.
    for (; screens.rem > 0; --number, xcb_screen_next(&screens)) {
        if (number == 0) {
            return screens.data;
        }
    }
    return nullptr;
}

} // namespace

CompositorWatch::CompositorWatch(QObject *parent)
    : QObject(parent)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection) {
        return;
    }
    const int number = defaultScreenNumber();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(number);
    // The 0 has the server create the atom if it does not exist yet, so the watch also works when
    // no compositing manager has run so far.
    const auto atom = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr));
    xcb_screen_t *screen = screenNumbered(connection, number);
    if (!atom || !screen) {
        return;
    }
    m_selection = atom->atom;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // XFixes answers only a client that said which version it speaks.
        std::free(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        // The server assigns each extension its first event number at run time, so the type to
        // compare with has to be computed.
        m_selectionNotifyEvent = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        // The last two masks cover an owner that vanishes without handing the selection on, for
        // example by crashing.
        xcb_xfixes_select_selection_input(connection, screen->root, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // Asked after subscribing, so that a change of owner between the two steps is not missed.
    askOwner();
}

CompositorWatch::~CompositorWatch()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void CompositorWatch::askOwner()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || m_selection == 0) {
        return;
    }
    const auto owner
        = owned(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_selection), nullptr));
    // A failed request counts as no compositing, just like a selection without an owner.
    const bool isCompositing = owner && owner->owner != XCB_NONE;
    if (isCompositing != m_isCompositing) {
        m_isCompositing = isCompositing;
        emit isCompositingChanged();
    }
}

bool CompositorWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // Type 0 marks an error in xcb, so an event number that was never set must not reach the
    // comparison below.
    if (eventType != "xcb_generic_event_t" || m_selectionNotifyEvent == 0) {
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only says that another client sent the event; masking it off leaves the type.
    if ((event->response_type & 0x7f) != m_selectionNotifyEvent) {
        return false;
    }
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection == m_selection) {
        // The event is handled inside Qt's own reading of the connection;
        // the question waits until that is over.
        QMetaObject::invokeMethod(this, &CompositorWatch::askOwner, Qt::QueuedConnection);
    }
    // Qt's clipboard may watch selections of its own the same way.
    return false;
}
