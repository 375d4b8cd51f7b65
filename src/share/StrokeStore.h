#pragma once

#include "share/BurnInRegistry.h"
#include "share/DrawingPayload.h"
#include "share/Stroke.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// The strokes drawn over the screen shares of one call, the local user's
// and everybody else's, until they fade. Every drawing message takes effect
// here. Times are passed in on the call's steady clock; the store reads a
// clock only to prune on its own, which a store given one does while it
// holds strokes or claims, whether or not a canvas shows them. What one
// author can make it hold is bounded. Lives on the main thread.
class StrokeStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Stroke> strokes READ strokes WRITE setStrokes NOTIFY strokesChanged)

public:
    using Time = std::chrono::milliseconds;

    // A finished stroke shows fully this long after its latest message, then
    // fades out over kFadeLength.
    static constexpr Time kFullyShownLength {1500};
    static constexpr Time kFadeLength {1200};
    // A stroke whose messages stopped without an end counts as finished this
    // long after its latest one.
    static constexpr Time kUnfinishedGrace {1200};
    static constexpr Time kPruneInterval {1000};
    // Points past these are dropped: painting a stroke costs its length and
    // its points, and a long drag of the pen stays well inside both. A new
    // stroke past kMostStrokesPerAuthor of its author's takes the place of
    // the author's oldest.
    static constexpr qsizetype kMostPointsPerStroke = 2000;
    // In sides of the picture, along the stroke.
    static constexpr double kLongestStroke = 5.0;
    static constexpr qsizetype kMostStrokesPerAuthor = 20;

    // The call's steady clock, for pruning on its own.
    struct Clock
    {
        std::function<Time()> now;
        std::function<QCoro::Task<>(Time)> sleep;
    };

    // Prunes only when asked.
    explicit StrokeStore(QObject *parent = nullptr);
    explicit StrokeStore(Clock clock, QObject *parent = nullptr);

    // In the order their starts were applied.
    const QList<Stroke> &strokes() const { return m_strokes; }
    void setStrokes(const QList<Stroke> &strokes);
    // The strokes over one share (its id compared exactly), in store order.
    QList<Stroke> strokes(const QString &shareId) const;

    // Changing it alone redraws nothing.
    const BurnInRegistry &burnIn() const { return m_burnIn; }
    void setBurnIn(const BurnInRegistry &burnIn) { m_burnIn = burnIn; }

    // sender: the participant the message came from; localIdentity: the
    // local user's, none outside a call.
    void apply(const DrawingPayload &payload, const QString &sender, const std::optional<QString> &localIdentity,
               Time at);
    // Drops the strokes that have faded out and the lapsed burn-in claims.
    void prune(Time at);

signals:
    void strokesChanged();

private:
    void start(const DrawingPayload::Stroke &opening, const QString &sender,
               const std::optional<QString> &localIdentity, Time at);
    void extend(const DrawingPayload::Points &points, const QString &sender, Time at);
    void finish(const DrawingPayload::End &end, const QString &sender, Time at);
    void claim(const DrawingPayload::Overlay &overlay, const std::optional<QString> &localIdentity, Time at);
    void clear(const QString &sender);
    Stroke *find(const QString &strokeId, const QString &author);
    void makeRoomFor(const QString &author);
    static bool hasFaded(const Stroke &stroke, Time at);
    void keepPruning();
    static QCoro::Task<> pruneWhileHolding(QPointer<StrokeStore> self, Clock clock);

    QList<Stroke> m_strokes;
    BurnInRegistry m_burnIn;
    std::optional<Clock> m_clock;
    bool m_isPruning = false;
};
