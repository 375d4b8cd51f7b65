#pragma once

#include "platform/clock/Sleeper.h"
#include "share/DrawingPayload.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class CallSession;

// Turns the local user's drag over a share into drawing messages: the
// opening at once, the points gathered since the last batch every 16 ms
// while the stroke lasts, and the rest with the end. One stroke at a time;
// every message goes through the call engine, which draws it locally too.
// Main thread only.
class Pen : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDrawing READ isDrawing NOTIFY isDrawingChanged)

public:
    static constexpr std::chrono::milliseconds kBatchInterval {16};

    // sleep paces the batches.
    explicit Pen(Sleeper sleep = scaledSleep(), QObject *parent = nullptr);

    bool isDrawing() const { return m_isDrawing; }
    const std::optional<QString> &strokeId() const { return m_strokeId; }
    // Points drawn since the last batch left, in drawing order.
    const QList<DrawingPoint> &pending() const { return m_pending; }

    // Only while no stroke is in progress. colour: "#RRGGBB", none for the
    // author's automatic colour.
    void begin(DrawingPoint point, const QString &shareId, double widthFactor, const std::optional<QString> &colour,
               CallSession *session);
    // A further point of the stroke in progress; nothing without one.
    void append(DrawingPoint point);
    // Sends what is still pending and the end. Without a stroke, or once the
    // call engine is gone, it only cancels.
    void end();
    // Drops the stroke without sending anything more.
    void cancel();

signals:
    void isDrawingChanged();

private:
    static QCoro::Task<> flushing(QPointer<Pen> self, quint64 stroke);
    static QCoro::Task<> finishing(QPointer<CallSession> session, QString strokeId, QList<DrawingPoint> remainder);

    void setDrawing(bool isDrawing);

    Sleeper m_sleep;
    bool m_isDrawing = false;
    std::optional<QString> m_strokeId;
    QList<DrawingPoint> m_pending;
    QPointer<CallSession> m_session;
    // Moves on with every stroke begun or ended, so a batching task of an
    // earlier stroke stops when it next wakes.
    quint64 m_stroke = 0;
};
