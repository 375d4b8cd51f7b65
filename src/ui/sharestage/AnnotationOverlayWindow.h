#pragma once

#include <QList>
#include <QMetaObject>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class StrokeStore;

// A transparent window over a shared display that shows one share's strokes.
// It floats above every other window, never takes focus and lets every click
// through to what lies under it.
class AnnotationOverlayWindow
{
public:
    AnnotationOverlayWindow(StrokeStore &store, QString shareId);
    AnnotationOverlayWindow(const AnnotationOverlayWindow &) = delete;
    AnnotationOverlayWindow &operator=(const AnnotationOverlayWindow &) = delete;
    ~AnnotationOverlayWindow();

    // A window of that kind covering the screen, not yet shown.
    static std::unique_ptr<QQuickWindow> makeWindow(QScreen *screen);

    // Takes the overlay off the screen and lets go of what it holds; the
    // store and the share stay.
    void hide();

    StrokeStore &store() const { return m_store; }
    const QString &shareId() const { return m_shareId; }

    // Told at the end of every hide().
    std::function<void()> onDidStop;
    // The display it covers.
    std::optional<quint32> displayID;
    std::unique_ptr<QQuickWindow> window;
    // Watches that the overlay is still wanted.
    std::unique_ptr<QTimer> watchdog;
    // What it listens to while shown.
    QList<QMetaObject::Connection> observers;

private:
    StrokeStore &m_store;
    QString m_shareId;
};
