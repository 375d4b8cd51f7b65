#include "share/StrokeStore.h"

#include <algorithm>
#include <cmath>

namespace {

double distance(DrawingPoint from, DrawingPoint to)
{
    return std::hypot(to.x - from.x, to.y - from.y);
}

// The points of a batch that fit a stroke already this long.
qsizetype pointsWithinLength(DrawingPoint last, const QList<DrawingPoint> &points, double length)
{
    qsizetype fitting = 0;
    for (const DrawingPoint &point : points) {
        length += distance(last, point);
        if (length > StrokeStore::kLongestStroke) {
            break;
        }
        last = point;
        ++fitting;
    }
    return fitting;
}

double lengthOf(const QList<DrawingPoint> &points)
{
    double length = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        length += distance(points.at(i - 1), points.at(i));
    }
    return length;
}

// Visits each kind of message with the handler the store has for it.
template<typename... Handlers> struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};

} // namespace

StrokeStore::StrokeStore(QObject *parent)
    : QObject(parent)
{
}

StrokeStore::StrokeStore(Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
}

void StrokeStore::setStrokes(const QList<Stroke> &strokes)
{
    if (strokes != m_strokes) {
        m_strokes = strokes;
        emit strokesChanged();
    }
}

QList<Stroke> StrokeStore::strokes(const QString &shareId) const
{
    QList<Stroke> onShare;
    std::copy_if(m_strokes.cbegin(), m_strokes.cend(), std::back_inserter(onShare),
                 [&shareId](const Stroke &stroke) { return stroke.shareId == shareId; });
    return onShare;
}

void StrokeStore::apply(const DrawingPayload &payload, const QString &sender,
                        const std::optional<QString> &localIdentity, Time at)
{
    std::visit(Overloaded {
                   [&](const DrawingPayload::Stroke &opening) { start(opening, sender, localIdentity, at); },
                   [&](const DrawingPayload::Points &points) { extend(points, sender, at); },
                   [&](const DrawingPayload::End &end) { finish(end, sender, at); },
                   [&](const DrawingPayload::Overlay &overlay) { claim(overlay, localIdentity, at); },
                   [&](const DrawingPayload::Clear &) { clear(sender); },
               },
               payload.value);
}

// A share drawn into by its sharer already shows the others' strokes in its
// picture; the local user's own stroke is still drawn, as only this client
// knows it is under way.
void StrokeStore::start(const DrawingPayload::Stroke &opening, const QString &sender,
                        const std::optional<QString> &localIdentity, Time at)
{
    if (sender != localIdentity && m_burnIn.isClaimed(opening.shareId, at)) {
        return;
    }
    makeRoomFor(sender);
    m_strokes.append(Stroke {
        opening.strokeId, opening.shareId, sender, opening.widthFactor, opening.color, {opening.point}, false, at});
    emit strokesChanged();
    keepPruning();
}

void StrokeStore::makeRoomFor(const QString &author)
{
    const auto byAuthor = [&author](const Stroke &stroke) { return stroke.authorIdentity == author; };
    if (std::count_if(m_strokes.cbegin(), m_strokes.cend(), byAuthor) >= kMostStrokesPerAuthor) {
        m_strokes.erase(std::find_if(m_strokes.cbegin(), m_strokes.cend(), byAuthor));
    }
}

// A stroke that is full, in points or in length, takes no more points and so
// no longer settles: it fades as if its author had stopped.
void StrokeStore::extend(const DrawingPayload::Points &points, const QString &sender, Time at)
{
    Stroke *stroke = find(points.strokeId, sender);
    const qsizetype room = stroke ? kMostPointsPerStroke - stroke->points.size() : 0;
    if (room <= 0 || points.points.isEmpty()) {
        return;
    }
    const DrawingPoint last = stroke->points.isEmpty() ? points.points.first() : stroke->points.last();
    const qsizetype fitting = std::min(room, pointsWithinLength(last, points.points, lengthOf(stroke->points)));
    if (fitting == 0) {
        return;
    }
    stroke->points.append(points.points.first(fitting));
    stroke->settledAt = at;
    emit strokesChanged();
}

void StrokeStore::finish(const DrawingPayload::End &end, const QString &sender, Time at)
{
    if (Stroke *stroke = find(end.strokeId, sender)) {
        stroke->isComplete = true;
        stroke->settledAt = at;
        emit strokesChanged();
    }
}

// Any participant may announce it; the announcement wipes the strokes that
// the shared picture now carries itself.
void StrokeStore::claim(const DrawingPayload::Overlay &overlay, const std::optional<QString> &localIdentity, Time at)
{
    if (!overlay.active) {
        m_burnIn.claims.remove(overlay.shareId);
        return;
    }
    m_burnIn.claims.insert(overlay.shareId, at);
    m_strokes.removeIf([&](const Stroke &stroke) {
        return stroke.shareId == overlay.shareId && stroke.authorIdentity != localIdentity;
    });
    emit strokesChanged();
    keepPruning();
}

void StrokeStore::clear(const QString &sender)
{
    m_strokes.removeIf([&sender](const Stroke &stroke) { return stroke.authorIdentity == sender; });
    emit strokesChanged();
}

// Only the stroke's author continues it: the ids travel to everyone, and
// another participant must not draw in someone else's name.
Stroke *StrokeStore::find(const QString &strokeId, const QString &author)
{
    const auto stroke = std::find_if(m_strokes.begin(), m_strokes.end(), [&](const Stroke &candidate) {
        return candidate.id == strokeId && candidate.authorIdentity == author;
    });
    return stroke == m_strokes.end() ? nullptr : &*stroke;
}

// The views redraw the fade on every pass, so every pass notifies.
void StrokeStore::prune(Time at)
{
    m_strokes.removeIf([at](const Stroke &stroke) { return hasFaded(stroke, at); });
    emit strokesChanged();
    m_burnIn.claims.removeIf([at](const auto &claim) { return at - claim.value() >= BurnInRegistry::kClaimLifetime; });
}

void StrokeStore::keepPruning()
{
    if (m_clock && !m_isPruning) {
        m_isPruning = true;
        pruneWhileHolding(QPointer(this), *m_clock);
    }
}

QCoro::Task<> StrokeStore::pruneWhileHolding(QPointer<StrokeStore> self, Clock clock)
{
    do {
        QCoro::Task<> waiting = clock.sleep(kPruneInterval);
        co_await std::move(waiting);
        if (!self) {
            co_return;
        }
        self->prune(clock.now());
    } while (!self->m_strokes.isEmpty() || !self->m_burnIn.claims.isEmpty());
    self->m_isPruning = false;
}

bool StrokeStore::hasFaded(const Stroke &stroke, Time at)
{
    if (!stroke.settledAt) {
        return false;
    }
    Time age = at - *stroke.settledAt;
    if (!stroke.isComplete) {
        if (age < kUnfinishedGrace) {
            return false;
        }
        age -= kUnfinishedGrace;
    }
    return age >= kFullyShownLength + kFadeLength;
}
