#include "ui/sharestage/AnnotationOverlayWindow.h"
#include "ui/kit/Connections.h"

#include <QScreen>

AnnotationOverlayWindow::AnnotationOverlayWindow(StrokeStore &store, QString shareId)
    : m_store(store)
    , m_shareId(std::move(shareId))
{
}

AnnotationOverlayWindow::~AnnotationOverlayWindow()
{
    disconnectAll(observers);
}

std::unique_ptr<QQuickWindow> AnnotationOverlayWindow::makeWindow(QScreen *screen)
{
    auto overlay = std::make_unique<QQuickWindow>();
    overlay->setFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                      | Qt::WindowTransparentForInput);
    overlay->setColor(Qt::transparent);
    if (screen) {
        overlay->setScreen(screen);
        overlay->setGeometry(screen->geometry());
    }
    return overlay;
}

void AnnotationOverlayWindow::hide()
{
    watchdog.reset();
    disconnectAll(observers);
    if (window) {
        window->hide();
        window.reset();
    }
    displayID.reset();
    if (onDidStop) {
        onDidStop();
    }
}
