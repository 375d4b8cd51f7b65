#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class CallSession;
class CompositorWatch;
class QQuickView;
class QScreen;
class QSettings;
class QWindow;
class SystemEvents;

// Owns the floating call panel: a frameless, always-on-top window that never
// takes focus, shows the call's bubble row, fits its width to the party,
// snaps to one of six places after a drag and remembers that place. The
// shell decides when the panel shows; the controller decides where and how
// wide. Geometry is the window's own: frameless, so frame and content agree.
class FloatingPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell builds the one floating panel.")
    Q_PROPERTY(bool isAutoFitting READ isAutoFitting NOTIFY isAutoFittingChanged)

public:
    // The bubble row's actions, installed by the shell.
    struct Actions
    {
        std::function<void()> onLeave;
        std::function<void(const QString &shareId)> onOpenShare;
        std::function<void()> onSwitchToFullSize;
        std::function<void()> onOpenChat;
        // The settings window's tab by name: "devices" or "camera".
        std::function<void(const QString &tab)> onOpenSettings;
    };
    // The usable area of the screen the panel is on, else the main screen's;
    // none without a screen.
    using VisibleFrame = std::function<std::optional<QRect>(const QWindow &panel)>;

    static constexpr QSize kInitialSize {720, 260};
    static constexpr QSize kMinimumSize {240, 208};
    static constexpr QSize kMaximumSize {1075, 338};
    // Room kept free beside the panel when it fits the screen's width.
    static constexpr int kScreenMargin = 24;
    // Width changes this small count as none.
    static constexpr qreal kWidthTolerance = 2;
    static constexpr int kFitDuration = 200;
    static constexpr int kSnapDuration = 320;
    static inline const QString kAnchorKey = QStringLiteral("floatingDockAnchor");

    FloatingPanelController(CallSession &session, QSettings &defaults, Actions actions, QObject *parent = nullptr);
    ~FloatingPanelController() override;

    QQuickView *panel() const { return m_panel.get(); }
    void setVisibleFrameSource(VisibleFrame source) { m_visibleFrame = std::move(source); }
    // Displays changing is noticed by the controller itself; waking comes
    // from the shell's system events.
    void watchWaking(SystemEvents &events);

    // What the shell does to show the call in the panel: a hidden panel goes
    // back to its stored place, then the panel comes to the front without
    // taking focus, moves onto a visible screen and fits the party.
    void show();
    void orderOut();
    bool isVisible() const;

    void restorePosition();
    void keepOnScreen();
    void fitToParty(bool animated);
    // After displays change, the panel moves to another screen or the
    // computer wakes.
    void displaysChanged();

    bool isAutoFitting() const { return m_isAutoFitting; }
    std::optional<qreal> autoFitTarget() const { return m_autoFitTarget; }
    bool isApplyingFit() const { return m_isApplyingFit; }
    bool isAnimating() const;
    std::optional<qreal> wantedWidth() const;

    // Moving the panel by its background or by a bubble: the offset from
    // where the press began, in screen pixels.
    Q_INVOKABLE void beginDrag();
    Q_INVOKABLE void dragBy(QPointF offset);
    // The end of every drag of the panel, by its background or by a bubble:
    // it snaps to the nearest place.
    Q_INVOKABLE void windowDragDidEnd();
    // Resizing by hand at the given edges (Qt::Edges), by the offset from
    // where the press began.
    Q_INVOKABLE void beginLiveResize(int edges);
    Q_INVOKABLE void resizeLive(QPointF offset);
    Q_INVOKABLE void endLiveResize();

    // The bubble row's actions, for the view.
    Q_INVOKABLE void leave();
    Q_INVOKABLE void openShare(const QString &shareId);
    Q_INVOKABLE void switchToFullSize();
    Q_INVOKABLE void openChat();
    Q_INVOKABLE void openSettings(const QString &tab);

signals:
    void isAutoFittingChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanel();
    // See-through between the bubbles while a compositing manager draws the
    // desktop; otherwise the panel paints itself whole in the surface colour.
    void paintBackground();
    void trackParty();
    void observeDisplayChanges();
    void watchScreen(QScreen *screen);
    void snapToNearestAnchor();
    void windowDidResize();
    void windowDidEndLiveResize();
    void setAutoFitting(bool isAutoFitting);
    void moveTo(const QRect &to, int duration);
    QRect heading() const;
    void motionEnded();
    void stopMotion();
    std::optional<QRect> visibleFrame() const;
    std::optional<qreal> wantedWidth(int panelHeight) const;

    CallSession &m_session;
    QSettings &m_defaults;
    Actions m_actions;
    std::unique_ptr<CompositorWatch> m_compositor;
    std::unique_ptr<QQuickView> m_panel;
    VisibleFrame m_visibleFrame;
    bool m_isAutoFitting = true;
    std::optional<qreal> m_autoFitTarget;
    QSize m_lastKnownSize = kInitialSize;
    bool m_isApplyingFit = false;
    bool m_didSetWidthByHand = false;
    bool m_isLiveResizing = false;
    bool m_isFitQueued = false;
    QRect m_gestureStart;
    // The compositor is moving the panel for the drag under way.
    bool m_isSystemMove = false;
    // The window system confirms a new size later; a resize by hand goes by
    // the size it asked for last.
    QRect m_liveFrame;
    Qt::Edges m_resizeEdges;
    // The one motion of the panel's frame, fits and snaps alike.
    QVariantAnimation m_motion;
};
