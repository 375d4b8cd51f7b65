/*
 * Draws one share's strokes over its picture and turns left-button drags into new ones. Incoming
 * strokes reach the screen through strokesChanged(), which requests a paint and starts a frame
 * timer; the timer then compares what should show with what paint() last recorded, and stops
 * itself once nothing is visible. Mouse events go the other way, through draw() into the pen,
 * which is handed the session and share id current when a stroke begins. Both directions rely on
 * contentRect() to relate stroke points to item coordinates.
 */
#include "ui/sharestage/DrawingCanvas.h"
#include "ui/kit/Connections.h"

#include "call/CallSession.h"
#include "share/ShareStageLayout.h"
#include "ui/sharestage/StrokePainting.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr QSizeF kDefaultPicture {16, 9};
constexpr std::chrono::milliseconds kFrameInterval {16};

QHash<QString, double> huesOf(const QList<CallParticipant> &participants)
{
    QHash<QString, double> hues;
    for (const CallParticipant &participant : participants) {
        hues.insert(participant.id, participant.hue);
    }
    return hues;
}

// Each stroke's opacity, which is all that changes from one frame to the
// next while the strokes themselves stay as they are.
QList<double> fades(const QList<Stroke> &strokes, std::chrono::milliseconds now)
{
    QList<double> opacities;
    opacities.reserve(strokes.size());
    for (const Stroke &stroke : strokes) {
        opacities.append(StrokePainting::opacity(stroke, now));
    }
    return opacities;
}

} // namespace

DrawingCanvas::DrawingCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setFillColor(Qt::transparent);
    setAcceptedMouseButtons(Qt::NoButton);
    m_frames.setInterval(kFrameInterval);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // The comparison comes before the stop: on the tick where the last stroke reaches zero
        // opacity, one more paint is requested to clear it, and only then does the timer end.
        if (hasMovedOn()) {
            update();
        }
        if (!hasShownStrokes()) {
            m_frames.stop();
        }
    });
}

DrawingCanvas::~DrawingCanvas()
{
    m_pen.cancel();
}

CallSession *DrawingCanvas::session() const
{
    return m_session;
}

void DrawingCanvas::setSession(CallSession *session)
{
    if (session == m_session) {
        return;
    }
    disconnectAll(m_sessionConnections);
    // A stroke in progress was begun with the old session, so it is dropped before the pointer
    // changes.
    m_pen.cancel();
    m_session = session;
    if (session) {
        m_sessionConnections = {
            connect(session->strokes(), &StrokeStore::strokesChanged, this, &DrawingCanvas::strokesChanged),
            connect(session->roster(), &CallRoster::participantsChanged, this, [this] { update(); }),
            connect(session, &CallSession::grantChanged, this, [this] { update(); }),
            connect(session->roster(), &CallRoster::isDrawingEnabledChanged, this, &DrawingCanvas::followDrawingSwitch),
        };
    }
    emit sessionChanged();
    // The connections report later changes only, so the new session's drawing switch and strokes
    // are taken up once by hand.
    followDrawingSwitch();
    strokesChanged();
}

void DrawingCanvas::setShareId(const QString &shareId)
{
    if (shareId != m_shareId) {
        // The pen got the old share id when the stroke began, so the stroke cannot carry on over
        // another share.
        m_pen.cancel();
        m_shareId = shareId;
        emit shareIdChanged();
        strokesChanged();
    }
}

void DrawingCanvas::setShareSize(QSizeF size)
{
    if (size != m_shareSize) {
        m_shareSize = size;
        emit shareSizeChanged();
        emit contentRectChanged();
        update();
    }
}

QRectF DrawingCanvas::contentRect() const
{
    // A size with a side of zero or less counts as unknown and is laid out as 16:9, so there is a
    // usable rectangle before the video's size arrives.
    const QSizeF picture = m_shareSize.isEmpty() ? kDefaultPicture : m_shareSize;
    return ShareStageLayout::containedRect(size(), picture);
}

bool DrawingCanvas::isDrawingEnabled() const
{
    return m_session && m_session->roster()->isDrawingEnabled();
}

void DrawingCanvas::paint(QPainter *painter)
{
    if (!m_session) {
        return;
    }
    const std::chrono::milliseconds now = m_session->messages()->strokeTime();
    const QList<Stroke> strokes = shownStrokes();
    m_pictures.paint(*painter, strokes, contentRect(), now, huesOf(m_session->roster()->participants()));
    // These records use the same strokes and the same instant as the picture just painted; a later
    // reading of the clock would let hasMovedOn() miss a step of the fade.
    m_paintedStrokes = strokes;
    m_paintedFades = fades(strokes, now);
}

bool DrawingCanvas::hasMovedOn() const
{
    if (!m_session) {
        return false;
    }
    const QList<Stroke> strokes = shownStrokes();
    // While the strokes and their opacities stay equal, a tick costs this comparison and no
    // repaint.
    return strokes != m_paintedStrokes || fades(strokes, m_session->messages()->strokeTime()) != m_paintedFades;
}

QList<Stroke> DrawingCanvas::shownStrokes() const
{
    // Dereferences the session unchecked, so callers must have ruled out a null one, as paint()
    // and hasMovedOn() do.
    const StrokeStore &store = *m_session->strokes();
    const std::optional<QString> localIdentity
        = m_session->grant() ? std::optional(m_session->grant()->identity) : std::nullopt;
    return StrokePainting::shown(store.strokes(m_shareId), m_shareId, store.burnIn(), localIdentity,
                                 m_session->messages()->strokeTime());
}

void DrawingCanvas::mousePressEvent(QMouseEvent *event)
{
    if (!isDrawingEnabled() || event->button() != Qt::LeftButton) {
        // An ignored press is offered to the items beneath, and its moves and release do not come
        // here.
        event->ignore();
        return;
    }
    draw(event->position());
}

void DrawingCanvas::mouseMoveEvent(QMouseEvent *event)
{
    // Once drawing is switched off in mid-drag, moves add no more points, but the stroke stays
    // open until the release or ungrab ends it.
    if (isDrawingEnabled()) {
        draw(event->position());
    }
}

void DrawingCanvas::mouseReleaseEvent(QMouseEvent *)
{
    m_pen.end();
}

void DrawingCanvas::mouseUngrabEvent()
{
    // If the grab is taken away during a drag, no release follows, so the stroke is ended here.
    m_pen.end();
}

void DrawingCanvas::draw(QPointF at)
{
    const DrawingPoint point = StrokePainting::normalised(at, contentRect());
    // Moves come through here as well as presses, so a drag whose stroke was cancelled midway goes
    // on as a new stroke from the next move.
    if (m_pen.isDrawing()) {
        m_pen.append(point);
        return;
    }
    // Width and colour are read only at the start, so changing them mid-stroke affects the next
    // stroke. The session is non-null because both callers check isDrawingEnabled() first.
    m_pen.begin(point, m_shareId, m_session->roster()->drawingWidthFactor() * StrokePainting::kWidthScale,
                StrokePainting::penColour(m_session->roster()->drawingColourHue()), m_session);
}

void DrawingCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The content rectangle depends on the item's size and not its position, so a mere move needs
    // no signal.
    if (newGeometry.size() != oldGeometry.size()) {
        emit contentRectChanged();
    }
}

void DrawingCanvas::itemChange(ItemChange change, const ItemChangeData &value)
{
    // A canvas taken off the screen drops the stroke in progress unfinished.
    if ((change == ItemVisibleHasChanged && !value.boolValue) || (change == ItemSceneChange && !value.window)) {
        m_pen.cancel();
    }
    QQuickPaintedItem::itemChange(change, value);
}

void DrawingCanvas::followDrawingSwitch()
{
    // A stroke under way is neither ended nor cancelled by the switch.
    if (isDrawingEnabled()) {
        setAcceptedMouseButtons(Qt::LeftButton);
        setCursor(Qt::CrossCursor);
    } else {
        setAcceptedMouseButtons(Qt::NoButton);
        unsetCursor();
    }
    emit isDrawingEnabledChanged();
}

void DrawingCanvas::strokesChanged()
{
    update();
    // Starting a running QTimer restarts its interval, so without the active check changes
    // arriving faster than every 16 ms would keep putting off the tick.
    if (hasShownStrokes() && !m_frames.isActive()) {
        m_frames.start();
    }
}

bool DrawingCanvas::hasShownStrokes() const
{
    if (!m_session) {
        return false;
    }
    const std::chrono::milliseconds now = m_session->messages()->strokeTime();
    // Looks at the store's strokes rather than shownStrokes(), so the timer keeps running for
    // strokes currently left out, and hasMovedOn() can notice when they should show.
    const QList<Stroke> strokes = m_session->strokes()->strokes(m_shareId);
    return std::any_of(strokes.cbegin(), strokes.cend(),
                       [now](const Stroke &stroke) { return StrokePainting::opacity(stroke, now) > 0; });
}
