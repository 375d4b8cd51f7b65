#include "share/PeerDrawing.h"
#include "share/StrokeStore.h"
#include "ui/sharestage/StrokePainting.h"
#include "ui/sharestage/StrokePictures.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

// One frame of the drawing canvas over a 1920 × 1080 share, painting the
// worst strokes another participant may send, as the stroke store lets them
// in: as many points as a stroke takes, as long as a stroke may run, at the
// widest line a peer's stroke may have. A 60 Hz display leaves 16 ms a frame
// for everything, the share's picture included.
//
// The first five rasterise every stroke, as the canvas does once for each
// stroke it is sent; the canvas's frames (canvas…) rasterise only what
// changed and lay down the rest, and report what they hold meanwhile.

namespace {

using StrokePainting::Time;

constexpr QSize kShare {1920, 1080};
const QString kPeer = QStringLiteral("peer");

// Back and forth across the whole picture, a little lower each time: every
// segment crosses the others.
QList<DrawingPoint> zigzag(qsizetype count)
{
    QList<DrawingPoint> points;
    for (qsizetype i = 0; i < count; ++i) {
        points.append({i % 2 ? 0.95 : 0.05, 0.05 + 0.9 * double(i) / double(count)});
    }
    return points;
}

// Back and forth over a few points' width, as densely as points come.
QList<DrawingPoint> shiver(qsizetype count)
{
    QList<DrawingPoint> points;
    for (qsizetype i = 0; i < count; ++i) {
        points.append({i % 2 ? 0.502 : 0.498, 0.5});
    }
    return points;
}

// Round the picture just inside its edge: the stroke spans all of it.
QList<DrawingPoint> border()
{
    return {{0.05, 0.05}, {0.95, 0.05}, {0.95, 0.95}, {0.05, 0.95}, {0.05, 0.06}};
}

// A hand scribbling in one place.
QList<DrawingPoint> scribble(qsizetype count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(-0.004, 0.004);
    QList<DrawingPoint> points;
    DrawingPoint at {0.5, 0.5};
    for (qsizetype i = 0; i < count; ++i) {
        at = {std::clamp(at.x + step(random), 0.0, 1.0), std::clamp(at.y + step(random), 0.0, 1.0)};
        points.append(at);
    }
    return points;
}

// The strokes as a peer's messages leave them in the store: each at the
// widest line, all of it sent, and ended, one every `apart`.
QList<Stroke> sent(const QList<QList<DrawingPoint>> &strokes, Time apart = Time(0))
{
    StrokeStore store;
    for (qsizetype i = 0; i < strokes.size(); ++i) {
        const QString id = QString::number(i);
        const QList<DrawingPoint> &points = strokes.at(i);
        const Time at = apart * i;
        store.apply(DrawingPayload::start(
                        {id, QStringLiteral("share"), PeerDrawing::kWidestFactor, std::nullopt, points.first()}),
                    kPeer, std::nullopt, at);
        for (qsizetype from = 1; from < points.size(); from += 50) {
            store.apply(DrawingPayload::points(id, points.mid(from, 50)), kPeer, std::nullopt, at);
        }
        store.apply(DrawingPayload::end(id), kPeer, std::nullopt, at);
    }
    return store.strokes();
}

void paintFrames(benchmark::State &state, const QList<Stroke> &strokes)
{
    QImage frame(kShare, QImage::Format_ARGB32_Premultiplied);
    const QRectF content(QPointF(0, 0), QSizeF(kShare));
    const QHash<QString, double> hues {{kPeer, 40}};
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter onFrame(&frame);
        StrokePainting::paint(onFrame, strokes, content, Time(100), hues);
        onFrame.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// Each ended `apart` after the one before.
QList<Stroke> everythingOneAuthorMayShow(Time apart = Time(0))
{
    QList<QList<DrawingPoint>> strokes;
    for (qsizetype i = 0; i < StrokeStore::kMostStrokesPerAuthor; ++i) {
        const QList<DrawingPoint> points[] {zigzag(StrokeStore::kMostPointsPerStroke),
                                            shiver(StrokeStore::kMostPointsPerStroke), border()};
        strokes.append(points[i % 3]);
    }
    return sent(strokes, apart);
}

// Frames of the canvas after its first. heldMB: the pixels the canvas keeps
// between frames.
void canvasFrames(benchmark::State &state, const QList<Stroke> &strokes, Time now)
{
    QImage frame(kShare, QImage::Format_ARGB32_Premultiplied);
    const QRectF content(QPointF(0, 0), QSizeF(kShare));
    const QHash<QString, double> hues {{kPeer, 40}};
    StrokePictures pictures;
    {
        QPainter firstFrame(&frame);
        pictures.paint(firstFrame, strokes, content, now, hues);
    }
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter onFrame(&frame);
        pictures.paint(onFrame, strokes, content, now, hues);
        onFrame.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["rasterised"] = double(pictures.rasterisedCount());
    state.counters["heldMB"] = double(pictures.heldBytes()) / 1e6;
}

void oneZigzag(benchmark::State &state)
{
    paintFrames(state, sent({zigzag(StrokeStore::kMostPointsPerStroke)}));
}

void oneShiver(benchmark::State &state)
{
    paintFrames(state, sent({shiver(StrokeStore::kMostPointsPerStroke)}));
}

void oneScribble(benchmark::State &state)
{
    paintFrames(state, sent({scribble(StrokeStore::kMostPointsPerStroke, 1)}));
}

void tenScribblesOf500(benchmark::State &state)
{
    QList<QList<DrawingPoint>> strokes;
    for (unsigned i = 0; i < 10; ++i) {
        strokes.append(scribble(500, i));
    }
    paintFrames(state, sent(strokes));
}

// Everything one author may have on screen at once: strokes as slow to
// rasterise as any and strokes spanning the picture.
void fullAuthor(benchmark::State &state)
{
    paintFrames(state, everythingOneAuthorMayShow());
}

void canvasFullAuthorShown(benchmark::State &state)
{
    canvasFrames(state, everythingOneAuthorMayShow(), Time(100));
}

// Ended 60 ms apart, each fades on its own: from nearly gone to nearly
// fully shown.
void canvasFullAuthorFading(benchmark::State &state)
{
    canvasFrames(state, everythingOneAuthorMayShow(Time(60)), Time(2650));
}

// The pen's path over a stroke's longest: back and forth across the
// picture, a point every few pixels.
QList<DrawingPoint> denseZigzag(qsizetype count)
{
    QList<DrawingPoint> points;
    for (qsizetype i = 0; i < count; ++i) {
        const double along = 4.9 * double(i) / double(count);
        const int crossing = int(along);
        const double across = along - crossing;
        points.append(
            {crossing % 2 ? 0.95 - 0.9 * across : 0.05 + 0.9 * across, 0.1 + 0.16 * crossing + 0.03 * across});
    }
    return points;
}

// Every frame, the author's last stroke, still being drawn, grows by four
// points along the longest path a stroke may take, and starts again once
// it has taken it all.
void canvasFullAuthorOneGrowing(benchmark::State &state)
{
    QList<Stroke> strokes = everythingOneAuthorMayShow();
    const QList<DrawingPoint> path = sent({denseZigzag(StrokeStore::kMostPointsPerStroke)}).first().points;
    Stroke &growing = strokes.last();
    growing.isComplete = false;
    growing.points = path.first(2);
    QImage frame(kShare, QImage::Format_ARGB32_Premultiplied);
    const QRectF content(QPointF(0, 0), QSizeF(kShare));
    const QHash<QString, double> hues {{kPeer, 40}};
    StrokePictures pictures;
    {
        QPainter firstFrame(&frame);
        pictures.paint(firstFrame, strokes, content, Time(100), hues);
    }
    for (auto _ : state) {
        growing.points = path.first(growing.points.size() + 4 > path.size() ? 2 : growing.points.size() + 4);
        frame.fill(Qt::transparent);
        QPainter onFrame(&frame);
        pictures.paint(onFrame, strokes, content, Time(100), hues);
        onFrame.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["rasterised"] = double(pictures.rasterisedCount());
    state.counters["heldMB"] = double(pictures.heldBytes()) / 1e6;
}

} // namespace

BENCHMARK(oneZigzag)->Unit(benchmark::kMillisecond);
BENCHMARK(oneShiver)->Unit(benchmark::kMillisecond);
BENCHMARK(oneScribble)->Unit(benchmark::kMillisecond);
BENCHMARK(tenScribblesOf500)->Unit(benchmark::kMillisecond);
BENCHMARK(fullAuthor)->Unit(benchmark::kMillisecond);
BENCHMARK(canvasFullAuthorShown)->Unit(benchmark::kMillisecond);
BENCHMARK(canvasFullAuthorFading)->Unit(benchmark::kMillisecond);
BENCHMARK(canvasFullAuthorOneGrowing)->Unit(benchmark::kMillisecond);
