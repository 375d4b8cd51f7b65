/*
 * Writes onto an X11 window the properties that ask the window manager to show it on every virtual
 * desktop, and tells whether the platform leaves placing windows to the compositor. Both decide by
 * the name of Qt's platform; without an xcb connection the first does nothing.
 */
#include "platform/windowing/DesktopWindow.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

constexpr quint32 kAllDesktops = 0xFFFFFFFF;

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool hasState(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t states, xcb_atom_t state)
{
    // The length counts 32-bit units, so at most the first 64 states are read.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, states, XCB_ATOM_ATOM, 0, 64);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // A window without the property answers with format 0, which here means the state is not set.
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, state) != atoms + count;
}

} // namespace

void DesktopWindow::showOnAllDesktops(QWindow &window)
{
    // Other platforms (offscreen among them) may answer for X11 without a
    // connection of their own.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection
        = x11 && QGuiApplication::platformName() == QLatin1String("xcb") ? x11->connection() : nullptr;
    if (!connection) {
        return;
    }
    // winId() creates the native window if there is none yet, so the properties can be set before
    // the first show.
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t states = atomNamed(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atomNamed(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = atomNamed(connection, "_NET_WM_DESKTOP");
    // Qt keeps the states it finds on the window when it maps it.
    if (!hasState(connection, id, states, sticky)) {
        // Appending keeps the states already there, and the check before it stops repeated calls
        // from piling up duplicates.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, states, XCB_ATOM_ATOM, 32, 1, &sticky);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    // xcb buffers requests, and nothing here waits for a reply that would send them off.
    xcb_flush(connection);
}

bool DesktopWindow::movesOnlyBySystem()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
