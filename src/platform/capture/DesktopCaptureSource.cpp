/*
 * Picks one capture backend and passes picks, streams and releases to it. The first pick on a
 * Wayland session asks the portal whether it answers, and falls back to X11 when it does not. That
 * question suspends, so the code after it must allow for a destroyed source and for a backend set
 * meanwhile.
 */
#include "platform/capture/DesktopCaptureSource.h"

#include "foundation/Log.h"
#include "platform/capture/PortalCaptureSource.h"

DesktopCaptureSource::DesktopCaptureSource(QDBusConnection bus, X11CaptureSource::Chooser chooser,
                                           bool isWaylandSession)
    : m_bus(std::move(bus))
    , m_chooser(std::move(chooser))
    , m_isWaylandSession(isWaylandSession)
{
}

DesktopCaptureSource::~DesktopCaptureSource() = default;

bool DesktopCaptureSource::isWaylandSession()
{
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QCoro::Task<std::optional<CaptureTarget>> DesktopCaptureSource::pick()
{
    if (!m_chosen) {
        const std::weak_ptr<bool> alive = m_alive;
        co_await choose();
        // Checked before m_chosen is touched, since this object may have been destroyed during the
        // wait.
        if (alive.expired()) {
            throw CaptureError("the capture source is gone");
        }
    }
    QCoro::Task<std::optional<CaptureTarget>> picking = m_chosen->pick();
    co_return co_await std::move(picking);
}

std::unique_ptr<CaptureStream> DesktopCaptureSource::stream(const CaptureTarget &target)
{
    if (!m_chosen) {
        // With no pick before it there is no time to ask the portal, so X11 is settled on.
        chooseX11();
    }
    return m_chosen->stream(target);
}

void DesktopCaptureSource::release(const CaptureTarget &target)
{
    if (m_chosen) {
        m_chosen->release(target);
    }
}

QCoro::Task<> DesktopCaptureSource::choose()
{
    if (m_isWaylandSession) {
        const std::weak_ptr<bool> alive = m_alive;
        auto portal = std::make_unique<PortalCaptureSource>(m_bus);
        const bool answers = co_await ScreenCastPortal::isAvailable(&portal->portal());
        // The order matters: m_chosen may be read only once the source is known to live. A backend
        // set during the wait stays, and the local portal is dropped.
        if (alive.expired() || m_chosen) {
            co_return;
        }
        if (answers) {
            Log::write(Log::Category::share, QStringLiteral("sharing through the desktop portal"));
            m_chosen = std::move(portal);
            co_return;
        }
        Log::write(Log::Category::share, QStringLiteral("no desktop portal answers: sharing through X11"));
    }
    chooseX11();
}

void DesktopCaptureSource::chooseX11()
{
    m_chosen = std::make_unique<X11CaptureSource>(m_chooser);
}
