#include "ui/sharestage/AnnotationController.h"

AnnotationController::AnnotationController(CallSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
}

AnnotationController::~AnnotationController() = default;

void AnnotationController::stop()
{
    if (m_overlay) {
        m_overlay->hide();
    }
    setOverlay(nullptr);
    setActiveShareId(std::nullopt);
}

void AnnotationController::setOverlay(std::unique_ptr<AnnotationOverlayWindow> overlay)
{
    m_overlay = std::move(overlay);
    emit overlayChanged();
}

void AnnotationController::setActiveShareId(const std::optional<QString> &shareId)
{
    if (shareId != m_activeShareId) {
        m_activeShareId = shareId;
        emit activeShareIdChanged();
    }
}
