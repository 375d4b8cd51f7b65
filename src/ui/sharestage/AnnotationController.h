#pragma once

#include "ui/sharestage/AnnotationOverlayWindow.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class CallSession;

// Holds the annotation overlay of the application, one share's strokes shown
// in a window over the shared display, for the call engine's shares. The
// shell stops it when a call ends, when the top-most overlay is dismissed and
// from the tray menu. Lives on the main thread.
class AnnotationController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell makes the one annotation controller.")
    // Empty while no overlay shows a share.
    Q_PROPERTY(QString activeShareId READ activeShareIdText NOTIFY activeShareIdChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(QString unavailableReason READ unavailableReasonText NOTIFY unavailableReasonChanged)
    Q_PROPERTY(bool hasOverlay READ hasOverlay NOTIFY overlayChanged)

public:
    explicit AnnotationController(CallSession &session, QObject *parent = nullptr);
    ~AnnotationController() override;

    CallSession &session() const { return m_session; }
    const std::optional<QString> &activeShareId() const { return m_activeShareId; }
    QString activeShareIdText() const { return m_activeShareId.value_or(QString()); }
    bool isAvailable() const { return m_isAvailable; }
    const std::optional<QString> &unavailableReason() const { return m_unavailableReason; }
    QString unavailableReasonText() const { return m_unavailableReason.value_or(QString()); }
    AnnotationOverlayWindow *overlay() const { return m_overlay.get(); }
    bool hasOverlay() const { return m_overlay != nullptr; }

    // Hides and drops the overlay and forgets the active share; again, or on
    // a controller that never showed one, it changes nothing visible.
    Q_INVOKABLE void stop();

signals:
    void activeShareIdChanged();
    void isAvailableChanged();
    void unavailableReasonChanged();
    // On every assignment of the overlay, also of none over none.
    void overlayChanged();

private:
    void setOverlay(std::unique_ptr<AnnotationOverlayWindow> overlay);
    void setActiveShareId(const std::optional<QString> &shareId);

    CallSession &m_session;
    std::optional<QString> m_activeShareId;
    bool m_isAvailable = false;
    std::optional<QString> m_unavailableReason;
    std::unique_ptr<AnnotationOverlayWindow> m_overlay;
};
