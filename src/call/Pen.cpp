/*
 * Sends a drawn stroke to the call as it grows: a start, batches of points, then an end. begin
 * launches a flushing loop that empties m_pending once per interval, and end hands what is left to
 * finishing. The counter m_stroke ties each loop to its stroke; raising it retires the loop at its
 * next waking.
 */
#include "call/Pen.h"

#include "call/CallSession.h"

#include <QUuid>

Pen::Pen(Sleeper sleep, QObject *parent)
    : QObject(parent)
    , m_sleep(std::move(sleep))
{
}

void Pen::begin(DrawingPoint point, const QString &shareId, double widthFactor, const std::optional<QString> &colour,
                CallSession *session)
{
    if (!session) {
        return;
    }
    m_strokeId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_pending.clear();
    m_session = session;
    setDrawing(true);
    // The opening goes out before the first batch, which waits a whole
    // interval, so receivers see the start first.
    session->messages()->publishDrawing(DrawingPayload::start({*m_strokeId, shareId, widthFactor, colour, point}));
    flushing(QPointer(this), ++m_stroke);
}

void Pen::append(DrawingPoint point)
{
    if (m_strokeId) {
        m_pending.append(point);
    }
}

void Pen::end()
{
    if (!m_strokeId || !m_session) {
        // With the session gone nobody can be told, so the stroke is only dropped locally.
        cancel();
        return;
    }
    ++m_stroke;
    const QString strokeId = *std::exchange(m_strokeId, std::nullopt);
    finishing(m_session, strokeId, std::exchange(m_pending, {}));
    setDrawing(false);
}

void Pen::cancel()
{
    ++m_stroke;
    m_pending.clear();
    m_strokeId.reset();
    setDrawing(false);
}

QCoro::Task<> Pen::flushing(QPointer<Pen> self, quint64 stroke)
{
    // Copied into the coroutine, because the pen may be destroyed while it is suspended.
    const Sleeper sleep = self->m_sleep;
    while (true) {
        co_await sleep(kBatchInterval);
        if (!self || self->m_stroke != stroke) {
            co_return;
        }
        const QPointer<CallSession> session = self->m_session;
        if (!self->m_strokeId || !session || self->m_pending.isEmpty()) {
            // A pause in drawing sends nothing but keeps the loop alive for later points.
            continue;
        }
        QCoro::Task<> publishing = session->messages()->publishDrawing(
            DrawingPayload::points(*self->m_strokeId, std::exchange(self->m_pending, {})));
        // Points appended during this wait gather for the next batch.
        co_await std::move(publishing);
    }
}

QCoro::Task<> Pen::finishing(QPointer<CallSession> session, QString strokeId, QList<DrawingPoint> remainder)
{
    if (!remainder.isEmpty()) {
        QCoro::Task<> publishing = session->messages()->publishDrawing(DrawingPayload::points(strokeId, remainder));
        co_await std::move(publishing);
        // The session may have gone during the wait, so it is checked again before the end is
        // sent.
        if (!session) {
            co_return;
        }
    }
    QCoro::Task<> ending = session->messages()->publishDrawing(DrawingPayload::end(strokeId));
    co_await std::move(ending);
}

void Pen::setDrawing(bool isDrawing)
{
    if (m_isDrawing != isDrawing) {
        m_isDrawing = isDrawing;
        emit isDrawingChanged();
    }
}
