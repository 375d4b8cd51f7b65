#pragma once

#include "platform/capture/CaptureSource.h"
#include "platform/capture/ScreenCastPortal.h"

#include <QDBusConnection>
#include <QHash>

#include <functional>
#include <memory>

// Screens and windows chosen in the desktop portal's own picker and read
// from the PipeWire stream it opens: the way to share on a Wayland desktop,
// where no application may read the screen itself. Each pick is a portal
// session of its own, closed when its stream stops.
class PortalCaptureSource : public CaptureSource
{
public:
    // The stream of frames of one PipeWire node, given the descriptor of the
    // connection the portal opened, which it takes.
    using NodeStreamFactory = std::function<std::unique_ptr<CaptureStream>(int remoteDescriptor, quint32 node)>;

    // makeNodeStream: PipeWire's own when none.
    explicit PortalCaptureSource(QDBusConnection bus, NodeStreamFactory makeNodeStream = {});
    ~PortalCaptureSource() override;

    ScreenCastPortal &portal() { return *m_portal; }

    QCoro::Task<std::optional<CaptureTarget>> pick() override;
    std::unique_ptr<CaptureStream> stream(const CaptureTarget &target) override;
    void release(const CaptureTarget &target) override;

private:
    std::unique_ptr<ScreenCastPortal> m_portal;
    NodeStreamFactory m_makeNodeStream;
    // The choices no stream took yet, by target id.
    QHash<QString, ScreenCastPortal::Selection> m_unclaimed;
    int m_pickCount = 0;
};
