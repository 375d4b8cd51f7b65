/*
 * Drives the floating panel's frame: where it stands, how wide it is and which motion is under
 * way. Roster changes, display changes and resize events lead to fitToParty, which takes its width
 * from wantedWidth; drags end in snapToNearestAnchor, which also stores the place. Both go through
 * moveTo and the single m_motion, and both reckon from heading(), so one can take over from the
 * other. m_isApplyingFit keeps the resize events of a running fit from starting another, and
 * windowDidEndLiveResize decides whether automatic fitting goes on after a resize by hand.
 */
#include "ui/bubbles/FloatingPanelController.h"

#include "call/CallSession.h"
#include "platform/windowing/CompositorWatch.h"
#include "platform/windowing/DesktopWindow.h"
#include "ui/bubbles/FloatingLayout.h"
#include "ui/bubbles/SnapAnchor.h"
#include "ui/callwindow/DragEndReporting.h"
#include "ui/kit/DrawingColor.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Tokens.h"
#include "workspace/SystemEvents.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The panel window; a bubble that moved it by a drag says so when the drag
// is over.
class DraggablePanel : public QQuickView, public DragEndReporting
{
public:
    std::function<void()> onDragBegins;
    std::function<void()> onDragEnded;

    void windowDragWillBegin() override
    {
        if (onDragBegins) {
            onDragBegins();
        }
    }

    void windowDragDidEnd() override
    {
        if (onDragEnded) {
            onDragEnded();
        }
    }
};

// The panel's motion: fast out of the start, settling gently.
QEasingCurve panelCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

FloatingPanelController::FloatingPanelController(CallSession &session, QSettings &defaults, Actions actions,
                                                 QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_defaults(defaults)
    , m_actions(std::move(actions))
    , m_compositor(std::make_unique<CompositorWatch>())
{
    m_motion.setEasingCurve(panelCurve());
    connect(&m_motion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_panel->setGeometry(value.toRect()); });
    connect(&m_motion, &QVariantAnimation::finished, this, &FloatingPanelController::motionEnded);
    // The panel has to exist before observeDisplayChanges connects to it, and m_compositor before
    // this call, as paintBackground reads it.
    buildPanel();
    connect(m_compositor.get(), &CompositorWatch::isCompositingChanged, this,
            &FloatingPanelController::paintBackground);
    trackParty();
    observeDisplayChanges();
}

FloatingPanelController::~FloatingPanelController()
{
    m_motion.stop();
    // The window is destroyed after this body, together with the other members. Without the
    // removal, its last events would still reach eventFilter on a controller that is being taken
    // apart.
    m_panel->removeEventFilter(this);
}

void FloatingPanelController::buildPanel()
{
    auto panel = std::make_unique<DraggablePanel>();
    // The callbacks are stored in the window, so they check that the controller still exists.
    // Through them a drag started on a bubble takes the same path as one by the background:
    // beginDrag, then the snap.
    const QPointer<FloatingPanelController> self(this);
    panel->onDragBegins = [self] {
        if (self) {
            self->beginDrag();
        }
    };
    panel->onDragEnded = [self] {
        if (self) {
            self->snapToNearestAnchor();
        }
    };
    m_panel = std::move(panel);
    // The panel takes the keyboard when clicked, so its bubbles answer Return,
    // Space, the menu key and Escape, but is never activated by being shown.
    m_panel->setFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    m_panel->setProperty("_q_showWithoutActivating", true);
    // Only a surface with an alpha channel lets the desktop show between
    // the bubbles. It keeps that channel when the compositing manager goes,
    // as a window's surface is chosen once, and is then painted whole.
    QSurfaceFormat format = m_panel->format();
    format.setAlphaBufferSize(8);
    m_panel->setFormat(format);
    paintBackground();
    m_panel->setTitle(QStringLiteral("Plendix"));
    m_panel->setGeometry(QRect(QPoint(0, 0), kInitialSize));
    Kit::prepareEngine(*m_panel->engine());
    m_panel->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties are given to the root object while it is created, so they must be set
    // before setSource loads the view.
    m_panel->setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(&m_session)},
                                   {QStringLiteral("controller"), QVariant::fromValue(this)},
                                   {QStringLiteral("startsRevealed"), false}});
    m_panel->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Plendix/Bubbles/BubbleClusterView.qml")));
    // The view never sizes the panel: only the controller and the user do.
    m_panel->setMinimumSize(kMinimumSize);
    m_panel->setMaximumSize(kMaximumSize);
    m_panel->installEventFilter(this);
}

void FloatingPanelController::paintBackground()
{
    m_panel->setColor(m_compositor->isCompositing() ? QColor(Qt::transparent) : drawingColor(Tokens::Colors::surface));
}

void FloatingPanelController::watchWaking(SystemEvents &events)
{
    connect(&events, &SystemEvents::didWake, this, &FloatingPanelController::displaysChanged);
}

void FloatingPanelController::show()
{
    // Only a hidden panel goes back to its stored place; showing a visible one again leaves it
    // where it is. keepOnScreen and fitToParty do nothing while the panel is hidden, so they must
    // follow show().
    if (!isVisible()) {
        restorePosition();
        DesktopWindow::showOnAllDesktops(*m_panel);
    }
    m_panel->show();
    m_panel->raise();
    keepOnScreen();
    fitToParty(true);
}

void FloatingPanelController::orderOut()
{
    m_panel->hide();
}

bool FloatingPanelController::isVisible() const
{
    return m_panel->isVisible();
}

std::optional<QRect> FloatingPanelController::visibleFrame() const
{
    // An installed source has the last word: when it yields no area, the screen is not asked
    // instead.
    if (m_visibleFrame) {
        return m_visibleFrame(*m_panel);
    }
    QScreen *screen = m_panel->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return std::nullopt;
    }
    return screen->availableGeometry();
}

std::optional<qreal> FloatingPanelController::wantedWidth() const
{
    return wantedWidth(m_panel->height());
}

std::optional<qreal> FloatingPanelController::wantedWidth(int panelHeight) const
{
    const std::optional<QRect> area = visibleFrame();
    if (!area) {
        return std::nullopt;
    }
    const auto tiles = int(m_session.roster()->participants().size() + m_session.roster()->screenShares().size());
    const qreal scale = FloatingLayout::scale(panelHeight);
    // Five tiles at height 260 have scale 1 and count as four with a pager: 730 for the row plus
    // 126 for the margins is 856. On a screen 800 wide the result is 776, the screen less its
    // margin. At height 338 the same party reaches the maximum width of 1075.
    const qreal width = std::max(FloatingLayout::autoWidth(std::clamp(tiles, 1, FloatingLayout::kMostTilesAtOnce),
                                                           tiles > FloatingLayout::kMostTilesAtOnce, scale),
                                 qreal(kMinimumSize.width()));
    return std::min({qreal(area->width() - kScreenMargin), qreal(kMaximumSize.width()), width});
}

void FloatingPanelController::fitToParty(bool animated)
{
    // A fit that arrives during another is dropped here. windowDidResize makes up for it: once the
    // running fit reaches its width, it calls this method again, which then reads the party as it
    // is by that time.
    if (!m_isAutoFitting || !isVisible() || m_isApplyingFit) {
        return;
    }
    const std::optional<QRect> area = visibleFrame();
    const std::optional<qreal> wanted = wantedWidth();
    if (!area || !wanted) {
        return;
    }
    m_autoFitTarget = wanted;
    // During a snap this is the place the panel is going to, so the fit widens it around that
    // place and not around a point on the way.
    const QRect frame = heading();
    if (std::abs(frame.width() - *wanted) <= kWidthTolerance) {
        return;
    }
    const int width = int(std::lround(*wanted));
    const qreal centredX = frame.x() + frame.width() / 2.0 - *wanted / 2;
    // The panel grows around its centre until an edge of the area stops it. From x 600 and width
    // 720, a fit to 856 moves x to 532; from x 1200 on a screen 1920 wide, the centred 1132 is cut
    // to 1064.
    const qreal x = std::min(qreal(area->x() + area->width() - width), std::max(centredX, qreal(area->x())));
    const QRect target(int(std::lround(x)), frame.y(), width, frame.height());
    // Set before the geometry changes, because the resize events that follow look at it.
    m_isApplyingFit = true;
    if (animated) {
        moveTo(target, kFitDuration);
        return;
    }
    m_motion.stop();
    m_panel->setGeometry(target);
    // A motion stopped before its end emits no finished signal, so the closing work is called
    // directly.
    motionEnded();
}

void FloatingPanelController::keepOnScreen()
{
    const std::optional<QRect> area = visibleFrame();
    if (!isVisible() || !area) {
        return;
    }
    const QRect frame = m_panel->geometry();
    // Shrinking comes before moving: once the size is no larger than the area, both limits of the
    // position can be met. A panel 720 wide at x 1500 on a screen 1920 wide goes to x 1200.
    const int width = std::min(area->width(), frame.width());
    const int height = std::min(area->height(), frame.height());
    const int x = std::min(area->x() + area->width() - width, std::max(frame.x(), area->x()));
    const int y = std::min(area->y() + area->height() - height, std::max(frame.y(), area->y()));
    const QRect kept(x, y, width, height);
    if (kept != frame) {
        stopMotion();
        m_panel->setGeometry(kept);
    }
}

void FloatingPanelController::restorePosition()
{
    const std::optional<QRect> area = visibleFrame();
    if (!area) {
        return;
    }
    const SnapAnchor anchor
        = SnapAnchors::fromName(m_defaults.value(kAnchorKey).toString()).value_or(SnapAnchor::bottomCentre);
    m_panel->setPosition(SnapAnchors::origin(anchor, *area, m_panel->size()).toPoint());
}

void FloatingPanelController::snapToNearestAnchor()
{
    const std::optional<QRect> area = visibleFrame();
    if (!area) {
        return;
    }
    // The nearest place is judged by where the panel was let go, not by where a motion would have
    // taken it.
    const SnapAnchor anchor = SnapAnchors::nearest(m_panel->geometry(), *area);
    // A fit under way keeps its width: the place is taken at the size the
    // panel is heading for.
    const QSize size = heading().size();
    const QPoint origin = SnapAnchors::origin(anchor, *area, size).toPoint();
    moveTo(QRect(origin, size), kSnapDuration);
    m_defaults.setValue(kAnchorKey, SnapAnchors::name(anchor));
}

void FloatingPanelController::displaysChanged()
{
    // The panel is brought into the area first, so the fit centres on a frame that is already on
    // the screen.
    keepOnScreen();
    fitToParty(true);
}

void FloatingPanelController::trackParty()
{
    // Several roster changes in one pass of the event loop make one fit.
    const auto queueFit = [this] {
        if (m_isFitQueued) {
            return;
        }
        m_isFitQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the fit, so that a roster change raised while it runs can queue the
            // next one.
            m_isFitQueued = false;
            fitToParty(true);
        });
    };
    connect(m_session.roster(), &CallRoster::participantsChanged, this, queueFit);
    connect(m_session.roster(), &CallRoster::screenSharesChanged, this, queueFit);
}

void FloatingPanelController::observeDisplayChanges()
{
    // A screen that goes away may take the panel along: its new screen is
    // known only once the removal has been handled.
    const auto later = [this] { QTimer::singleShot(0, this, &FloatingPanelController::displaysChanged); };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, later](QScreen *screen) {
        watchScreen(screen);
        later();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, later);
    // Screens that are already there raise no screenAdded, so they are hooked up here; later ones
    // come through the connection above.
    for (QScreen *screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    connect(m_panel.get(), &QWindow::screenChanged, this, &FloatingPanelController::displaysChanged);
}

void FloatingPanelController::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::availableGeometryChanged, this, &FloatingPanelController::displaysChanged);
    connect(screen, &QScreen::geometryChanged, this, &FloatingPanelController::displaysChanged);
}

bool FloatingPanelController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel.get() && event->type() == QEvent::Resize) {
        windowDidResize();
    }
    // The event is only observed: the base class returns false, so the panel still handles its own
    // resize.
    return QObject::eventFilter(watched, event);
}

void FloatingPanelController::windowDidResize()
{
    const int previousWidth = m_lastKnownSize.width();
    m_lastKnownSize = m_panel->size();
    const int width = m_lastKnownSize.width();
    // Reaching the target ends the fit as far as resize events go, even if the motion has not
    // finished. The fitToParty call below then runs in the same pass and corrects the width at
    // once if the party changed meanwhile; otherwise it finds the width within tolerance and stops
    // there.
    if (m_autoFitTarget && std::abs(width - *m_autoFitTarget) <= kWidthTolerance) {
        m_isApplyingFit = false;
    }
    if (m_isLiveResizing) {
        if (std::abs(width - previousWidth) > kWidthTolerance) {
            m_didSetWidthByHand = true;
        }
    } else if (!m_isApplyingFit) {
        fitToParty(false);
    }
}

void FloatingPanelController::windowDidEndLiveResize()
{
    // Uses the frame last asked for, as the window may still report an older size. A width within
    // 2 of the wanted one turns automatic fitting on, even if it was off: with 856 wanted, letting
    // go at 855 is enough. Otherwise fitting survives only if it was on and the hand left the
    // width alone. Dragging just the height from 260 to 338 with five tiles therefore ends in a
    // fit from 856 to 1075.
    const std::optional<qreal> wanted = wantedWidth(m_liveFrame.height());
    if (wanted && std::abs(m_liveFrame.width() - *wanted) <= kWidthTolerance) {
        setAutoFitting(true);
    } else {
        setAutoFitting(m_isAutoFitting && !m_didSetWidthByHand);
    }
    m_didSetWidthByHand = false;
    m_lastKnownSize = m_liveFrame.size();
    fitToParty(true);
}

void FloatingPanelController::setAutoFitting(bool isAutoFitting)
{
    if (m_isAutoFitting != isAutoFitting) {
        m_isAutoFitting = isAutoFitting;
        emit isAutoFittingChanged();
    }
}

// The fit and the snap move one frame: whatever arrives while the panel moves
// retargets that motion from where the panel stands, so neither undoes the
// other's width or place when it ends.
void FloatingPanelController::moveTo(const QRect &to, int duration)
{
    // This stop does not lead to motionEnded, so m_isApplyingFit keeps its value when a snap takes
    // over from a running fit.
    m_motion.stop();
    m_motion.setDuration(duration);
    m_motion.setStartValue(m_panel->geometry());
    m_motion.setEndValue(to);
    m_motion.start();
}

QRect FloatingPanelController::heading() const
{
    return isAnimating() ? m_motion.endValue().toRect() : m_panel->geometry();
}

void FloatingPanelController::motionEnded()
{
    // Runs when a motion reaches its end and when one is cut short, so no fit can leave the flag
    // set and block later ones.
    m_isApplyingFit = false;
    m_lastKnownSize = m_panel->size();
}

// The panel stays where it stands now, at the size it was heading for.
void FloatingPanelController::stopMotion()
{
    if (!isAnimating()) {
        return;
    }
    // Read before the stop, because afterwards heading() gives the present geometry and the size
    // the panel was going to would be lost.
    const QRect target = heading();
    m_motion.stop();
    m_panel->setGeometry(QRect(m_panel->position(), target.size()));
    motionEnded();
}

bool FloatingPanelController::isAnimating() const
{
    return m_motion.state() == QAbstractAnimation::Running;
}

void FloatingPanelController::beginDrag()
{
    stopMotion();
    m_gestureStart = m_panel->geometry();
    // startSystemMove is only tried where the window can't be placed by the program. If it is
    // refused, the flag stays false and dragBy moves the panel itself.
    m_isSystemMove = DesktopWindow::movesOnlyBySystem() && m_panel->startSystemMove();
}

void FloatingPanelController::dragBy(QPointF offset)
{
    if (!m_isSystemMove) {
        // The offset counts from the press, not from the last call, so it is added to the starting
        // place: offsets of 10 and then 25 leave the panel 25 away, not 35.
        m_panel->setPosition(m_gestureStart.topLeft() + offset.toPoint());
    }
}

void FloatingPanelController::windowDragDidEnd()
{
    snapToNearestAnchor();
}

void FloatingPanelController::beginLiveResize(int edges)
{
    // Comes before the geometry is read, so the resize starts from the size a running motion was
    // heading for and no later step of that motion interferes.
    stopMotion();
    m_isLiveResizing = true;
    m_resizeEdges = Qt::Edges(edges);
    m_gestureStart = m_panel->geometry();
    m_liveFrame = m_gestureStart;
}

void FloatingPanelController::resizeLive(QPointF offset)
{
    if (!m_isLiveResizing) {
        return;
    }
    QRect frame = m_gestureStart;
    const QPoint delta = offset.toPoint();
    const auto clampWidth = [](int width) { return std::clamp(width, kMinimumSize.width(), kMaximumSize.width()); };
    const auto clampHeight
        = [](int height) { return std::clamp(height, kMinimumSize.height(), kMaximumSize.height()); };
    if (m_resizeEdges & Qt::RightEdge) {
        frame.setWidth(clampWidth(m_gestureStart.width() + delta.x()));
    } else if (m_resizeEdges & Qt::LeftEdge) {
        frame.setWidth(clampWidth(m_gestureStart.width() - delta.x()));
        // setWidth keeps the left edge, so the right one is put back to let the left edge follow
        // the pointer. From x 600 and width 720, an offset of -100 gives width 820 at x 500.
        // Because the width is limited first, an offset of 600 stops at width 240 and x 1080
        // instead of pushing the panel along.
        frame.moveRight(m_gestureStart.right());
    }
    if (m_resizeEdges & Qt::BottomEdge) {
        frame.setHeight(clampHeight(m_gestureStart.height() + delta.y()));
    } else if (m_resizeEdges & Qt::TopEdge) {
        frame.setHeight(clampHeight(m_gestureStart.height() - delta.y()));
        frame.moveBottom(m_gestureStart.bottom());
    }
    if (std::abs(frame.width() - m_liveFrame.width()) > kWidthTolerance) {
        // The mark stays until the gesture ends, even if the width returns to where it began.
        m_didSetWidthByHand = true;
    }
    m_liveFrame = frame;
    m_panel->setGeometry(frame);
}

void FloatingPanelController::endLiveResize()
{
    if (!m_isLiveResizing) {
        return;
    }
    // Cleared before the closing fit, whose resize events would otherwise be taken for changes by
    // hand in windowDidResize.
    m_isLiveResizing = false;
    windowDidEndLiveResize();
}

void FloatingPanelController::leave()
{
    // Calling an empty std::function throws, so this and the other actions below do nothing when
    // the shell left their callback unset.
    if (m_actions.onLeave) {
        m_actions.onLeave();
    }
}

void FloatingPanelController::openShare(const QString &shareId)
{
    if (m_actions.onOpenShare) {
        m_actions.onOpenShare(shareId);
    }
}

void FloatingPanelController::switchToFullSize()
{
    if (m_actions.onSwitchToFullSize) {
        m_actions.onSwitchToFullSize();
    }
}

void FloatingPanelController::openChat()
{
    if (m_actions.onOpenChat) {
        m_actions.onOpenChat();
    }
}

void FloatingPanelController::openSettings(const QString &tab)
{
    if (m_actions.onOpenSettings) {
        m_actions.onOpenSettings(tab);
    }
}
