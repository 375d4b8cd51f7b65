#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

#include <cstdint>

// Whether a compositing manager draws the desktop, and when that changes.
// Without one, X11 shows a window's see-through pixels as black, so a
// translucent window has to paint itself whole. On X11 a compositing manager
// owns the selection _NET_WM_CM_S<screen>; the watch asks who owns it and
// hears of every new owner through XFixes. Other platforms always composite
// (Wayland) or keep their windows' alpha themselves (offscreen).
class CompositorWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_PROPERTY(bool isCompositing READ isCompositing NOTIFY isCompositingChanged)

public:
    explicit CompositorWatch(QObject *parent = nullptr);
    ~CompositorWatch() override;

    bool isCompositing() const { return m_isCompositing; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void isCompositingChanged();

private:
    void askOwner();

    // Zero where the platform is not X11 or XFixes is missing.
    std::uint32_t m_selection = 0;
    std::uint8_t m_selectionNotifyEvent = 0;
    bool m_isCompositing = true;
};
