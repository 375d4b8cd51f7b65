#pragma once

class QWindow;

// What a window asks of the desktop that Qt's window flags do not say.
namespace DesktopWindow {

// Puts the window on every virtual desktop: on X11 the hidden window is given
// _NET_WM_STATE_STICKY and _NET_WM_DESKTOP 0xFFFFFFFF, which the window manager
// reads when the window is shown; elsewhere nothing changes. Call it before
// every show: a window manager drops the states of a window it hides.
void showOnAllDesktops(QWindow &window);

// True where the compositor alone places windows (Wayland): a window is moved
// by handing the press to the compositor, never by setting its position.
bool movesOnlyBySystem();

} // namespace DesktopWindow
