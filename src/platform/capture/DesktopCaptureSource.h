#pragma once

#include "platform/capture/CaptureSource.h"
#include "platform/capture/X11CaptureSource.h"

#include <QDBusConnection>

#include <memory>

// The capture this desktop allows: on a Wayland session, where no
// application may read the screen, the desktop portal's, when a portal
// answers; the X server's otherwise. The choice is made at the first pick
// and kept for the life of the source.
class DesktopCaptureSource : public CaptureSource
{
public:
    DesktopCaptureSource(QDBusConnection bus, X11CaptureSource::Chooser chooser, bool isWaylandSession);
    ~DesktopCaptureSource() override;

    // What the environment says of the session this process runs in.
    static bool isWaylandSession();

    // None until the first pick.
    CaptureSource *chosen() const { return m_chosen.get(); }

    QCoro::Task<std::optional<CaptureTarget>> pick() override;
    std::unique_ptr<CaptureStream> stream(const CaptureTarget &target) override;
    void release(const CaptureTarget &target) override;

private:
    QCoro::Task<> choose();
    void chooseX11();

    QDBusConnection m_bus;
    X11CaptureSource::Chooser m_chooser;
    bool m_isWaylandSession;
    std::unique_ptr<CaptureSource> m_chosen;
    // Tells a choice still asking the portal that the source is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
