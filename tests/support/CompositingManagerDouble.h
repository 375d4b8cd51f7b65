#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// A compositing manager as the desktop sees one: a client of its own on the
// X server of DISPLAY that owns the screen's _NET_WM_CM_S selection for as
// long as it lives. It draws nothing.
class CompositingManagerDouble
{
public:
    CompositingManagerDouble()
        : m_connection(xcb_connect(nullptr, &m_screenNumber))
    {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int skipped = 0; skipped < m_screenNumber; ++skipped) {
            xcb_screen_next(&screens);
        }
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(m_screenNumber);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr),
            &std::free);
        const xcb_window_t owner = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, owner, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_connection, owner, atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE), XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }
    // The manager quits: the server gives up its selection.
    ~CompositingManagerDouble() { xcb_disconnect(m_connection); }

    CompositingManagerDouble(const CompositingManagerDouble &) = delete;
    CompositingManagerDouble &operator=(const CompositingManagerDouble &) = delete;

private:
    int m_screenNumber = 0;
    xcb_connection_t *m_connection;
};
