/*
 * Holds StrokePictures, which keeps rasterised strokes between frames, to what
 * StrokePainting::paint() draws afresh. Tests give both the same strokes, rectangle, time and hues
 * and compare the canvases, or read alpha at chosen pixels. rasterisedCount() is a running total
 * and heldBytes() the present holding; together they show what is reused, redone and let go. A
 * StrokePictures object carries its state from one paint() to the next, so the order of frames
 * within a test matters. Some tests also save PNGs to look at.
 */
#include "ui/sharestage/StrokePictures.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono_literals;
using StrokePainting::Time;

// A 16:9 picture inside the 400x225 canvas, with a margin on each side so that lines along the
// picture's edge are not cut off at the canvas's.
const QRectF kContent(20, 10, 360, 202.5);

Stroke stroke(const QString &id, const QString &author, QList<DrawingPoint> points, bool isComplete = true)
{
    Stroke made;
    made.id = id;
    made.shareId = QStringLiteral("TR_a");
    made.authorIdentity = author;
    made.widthFactor = 0.02;
    made.points = std::move(points);
    made.isComplete = isComplete;
    made.settledAt = 10s;
    return made;
}

// Crossing lines of two authors (one with a colour of its own), a dot, a
// stroke whose author is not in the call and one still being drawn.
QList<Stroke> overlappingStrokes()
{
    // Id 1 occurs under two authors, so a picture looked up by id alone would mix up their
    // strokes.
    QList<Stroke> strokes {
        stroke(QStringLiteral("1"), QStringLiteral("ada"), {{0.1, 0.1}, {0.9, 0.8}, {0.2, 0.9}, {0.95, 0.05}}),
        stroke(QStringLiteral("1"), QStringLiteral("李雷"), {{0.05, 0.5}, {0.5, 0.45}, {0.98, 0.55}}),
        stroke(QStringLiteral("2"), QStringLiteral("ada"), {{0.5, 0.5}}),
        stroke(QStringLiteral("3"), QStringLiteral("gone"), {{0.3, 0.2}, {0.31, 0.7}, {0.6, 0.3}}),
        stroke(QStringLiteral("4"), QStringLiteral("ada"), {{0.0, 1.0}, {0.4, 0.6}, {1.0, 0.0}}, false),
    };
    strokes[1].color = QStringLiteral("#FF8800");
    // 0.001 * 360 = 0.36, far below the thinnest line of 2, so this stroke tests the minimum
    // width.
    strokes[3].widthFactor = 0.001;
    return strokes;
}

// Each author's finished strokes, authors in the order of their first
// stroke, and then the strokes still being drawn.
QList<Stroke> inLayerOrder(const QList<Stroke> &strokes)
{
    // For overlappingStrokes() the result is ada's 1 and 2, the second author's 1, the absent
    // author's 3 and last ada's unfinished 4.
    QList<Stroke> finished;
    QList<Stroke> drawn;
    for (const Stroke &stroke : strokes) {
        (stroke.isComplete ? finished : drawn).append(stroke);
    }
    // The sort must be stable: strokes of one author keep their order, which decides the one on
    // top where they cross. firstOf searches the full input, so an unfinished stroke can also set
    // its author's place.
    std::stable_sort(finished.begin(), finished.end(), [&](const Stroke &one, const Stroke &other) {
        const auto firstOf = [&](const QString &author) {
            return std::find_if(strokes.cbegin(), strokes.cend(),
                                [&](const Stroke &s) { return s.authorIdentity == author; })
                - strokes.cbegin();
        };
        return firstOf(one.authorIdentity) < firstOf(other.authorIdentity);
    });
    return finished + drawn;
}

const QHash<QString, double> kHues {{QStringLiteral("ada"), 40}, {QStringLiteral("李雷"), 280}};

QImage canvas(QColor background, qreal pixelRatio)
{
    // Sized in device pixels and then told its ratio, so that painting uses the same 400x225
    // coordinates at each ratio. toSize() rounds: a ratio of 1.5 gives 600x338.
    QImage image((QSizeF(400, 225) * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(background);
    return image;
}

// Reads both images as 32-bit pixels over the first one's size, so they must share size and
// format, as two canvases of one ratio do. The channels compared are premultiplied.
int largestChannelDifference(const QImage &one, const QImage &other)
{
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(one.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(other.constScanLine(y));
        for (int x = 0; x < one.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
        }
    }
    return largest;
}

TEST(StrokePictures, LaysDownWhatPaintingEveryStrokeAfreshPaints)
{
    for (const QColor background : {QColor(Qt::transparent), QColor(Qt::white)}) {
        for (const qreal pixelRatio : {1.0, 2.0}) {
            QImage afresh = canvas(background, pixelRatio);
            {
                QPainter painter(&afresh);
                // StrokePictures paints author by author, so the reference needs the same order;
                // otherwise crossing strokes would be stacked differently.
                StrokePainting::paint(painter, inLayerOrder(overlappingStrokes()), kContent, 10s, kHues);
            }
            QImage laidDown = canvas(background, pixelRatio);
            StrokePictures pictures;
            // The comparison sees the second frame, which is laid down from pictures held since
            // the first. The background is filled again so that the two frames do not pile up.
            for (int frame = 0; frame < 2; ++frame) {
                laidDown.fill(background);
                QPainter painter(&laidDown);
                pictures.paint(painter, overlappingStrokes(), kContent, 10s, kHues);
            }
            // Guards the comparison below, which two blank canvases would pass.
            EXPECT_NE(afresh, canvas(background, pixelRatio)) << "the strokes paint something";
            // Strokes laid over one another round each stroke's edge once
            // more than painting them straight onto the canvas does.
            EXPECT_LE(largestChannelDifference(afresh, laidDown), 1)
                << "over " << background.name(QColor::HexArgb).toStdString() << " at pixel ratio " << pixelRatio;
            // The name carries the pixel ratio but not the background, so the pictures over white,
            // painted second, are the ones that remain.
            afresh.save(QStringLiteral(PLENDIX_SCREENS_DIR "/strokes-afresh-%1.png").arg(pixelRatio));
            laidDown.save(QStringLiteral(PLENDIX_SCREENS_DIR "/strokes-laid-down-%1.png").arg(pixelRatio));
        }
    }
}

TEST(StrokePictures, AStrokeGrowingAFewPointsAFrameLooksAsIfPaintedWhole)
{
    // A figure crossing itself, its points closer together in places than
    // the line leaves out.
    QList<DrawingPoint> figure;
    // Each third point runs half as far again along the figure, which makes the spacing uneven: i
    // = 3 lands at step 4.5, between points 4 and 5.
    for (int i = 0; i < 120; ++i) {
        const double t = 2 * M_PI * i / 120 * (1 + 0.5 * (i % 3 == 0));
        figure.append({0.5 + 0.4 * std::sin(2 * t), 0.5 + 0.4 * std::sin(3 * t)});
    }
    for (const qreal pixelRatio : {1.0, 1.5}) {
        Stroke drawn = stroke(QStringLiteral("1"), QStringLiteral("ada"), {}, false);
        // 0.04 * 360 = 14.4 points wide, for which uncrowded() leaves out points within 3.6 of the
        // last one kept.
        drawn.widthFactor = 0.04;
        StrokePictures pictures;
        int frames = 0;
        // Shows 1, 3, 7, 11 and so on up to 119 points: from 3 on the remainder stays 3, so each
        // step adds 4.
        for (qsizetype shown = 1; shown <= figure.size(); shown += 1 + shown % 4) {
            drawn.points = figure.first(shown);
            // The canvas is new for each frame while pictures carries over, so a mistake in
            // growing the held picture shows up against the stroke painted whole.
            QImage laidDown = canvas(Qt::transparent, pixelRatio);
            QPainter onLaidDown(&laidDown);
            pictures.paint(onLaidDown, {drawn}, kContent, 10s, kHues);
            onLaidDown.end();
            ++frames;
            QImage afresh = canvas(Qt::transparent, pixelRatio);
            QPainter onAfresh(&afresh);
            StrokePainting::paint(onAfresh, {drawn}, kContent, 10s, kHues);
            onAfresh.end();
            // The quick comparison of whole images comes first; the walk over channels runs just
            // for frames that differ.
            if (afresh != laidDown) {
                ASSERT_LE(largestChannelDifference(afresh, laidDown), 1)
                    << shown << " points at pixel ratio " << pixelRatio;
            }
            // Works out the loop's next step to recognise the last frame: 119 + 1 + 3 = 123 is
            // past the 120 points.
            if (shown + 1 + shown % 4 > figure.size()) {
                laidDown.save(QStringLiteral(PLENDIX_SCREENS_DIR "/stroke-grown-%1.png").arg(pixelRatio));
            }
        }
        // One rasterisation a frame, however many points the frame added.
        EXPECT_EQ(pictures.rasterisedCount(), quint64(frames));
    }
}

TEST(StrokePictures, AFrameRasterisesOnlyTheStrokesThatChanged)
{
    QImage image = canvas(Qt::transparent, 1);
    QPainter painter(&image);
    StrokePictures pictures;
    QList<Stroke> strokes = overlappingStrokes();
    // Returns what this frame alone added to the running total. The canvas is not cleared between
    // frames, as the test looks at counts and not at pixels.
    const auto frame = [&](Time now, const QRectF &content = kContent) {
        const quint64 before = pictures.rasterisedCount();
        pictures.paint(painter, strokes, content, now, kHues);
        return pictures.rasterisedCount() - before;
    };
    EXPECT_EQ(frame(10s), 5u) << "the first frame";
    EXPECT_EQ(frame(10s), 0u) << "nothing changed";
    // The finished strokes are 2 s old, at (2700 - 2000) / 1200 = 0.58 of their opacity. They
    // still show, so their pictures are kept.
    EXPECT_EQ(frame(12s), 0u) << "the strokes only fade";
    strokes[4].points.append({0.9, 0.9});
    EXPECT_EQ(frame(12s), 1u) << "one stroke grew";
    strokes[0].color = QStringLiteral("#00FF00");
    EXPECT_EQ(frame(12s), 1u) << "one stroke took a colour";
    // Points and line widths scale with the rectangle, so a picture made for a width of 360 cannot
    // serve at 350.
    EXPECT_EQ(frame(12s, kContent.adjusted(0, 0, -10, -5)), 5u) << "the picture shows smaller";
    const Stroke dot = strokes.takeAt(2);
    // Ada's remaining finished stroke is not redone, although the one taken away belonged to the
    // same author.
    EXPECT_EQ(frame(12s, kContent.adjusted(0, 0, -10, -5)), 0u) << "one stroke taken away";
    strokes.append(dot);
    EXPECT_EQ(frame(12s, kContent.adjusted(0, 0, -10, -5)), 1u)
        << "a stroke shown again is rasterised again: its picture was let go";
}

TEST(StrokePictures, AFadingStrokeShowsLessAndAFadedOneNothing)
{
    Stroke line = stroke(QStringLiteral("1"), QStringLiteral("ada"), {{0.1, 0.5}, {0.9, 0.5}});
    line.color = QStringLiteral("#00FF00");
    const QPoint onLine = kContent.center().toPoint();
    StrokePictures pictures;
    struct Case
    {
        Time age;
        double opacity;
    };
    // The fade runs from 1500 to 2700 ms: 1800 ms leaves 900 / 1200 = 0.75 and 2400 ms leaves 300
    // / 1200 = 0.25.
    for (const Case c : {Case {0ms, 1.0}, Case {1800ms, 0.75}, Case {2400ms, 0.25}, Case {2700ms, 0.0}}) {
        QImage image = canvas(Qt::transparent, 1);
        QPainter painter(&image);
        pictures.paint(painter, {line}, kContent, 10s + c.age, kHues);
        painter.end();
        EXPECT_NEAR(qAlpha(image.pixel(onLine)), 255 * c.opacity, 1) << "at age " << c.age.count() << " ms";
    }
    // Fading changes how strongly the held picture is laid down, not the picture, so one
    // rasterisation serves all four frames.
    EXPECT_EQ(pictures.rasterisedCount(), 1u);
}

TEST(StrokePictures, StrokesOfOneAuthorFadeEachOnItsOwnAndLeaveNothingOnceTakenAway)
{
    // A cross: the later stroke over the earlier one, settled a second
    // after it.
    Stroke across = stroke(QStringLiteral("1"), QStringLiteral("ada"), {{0.1, 0.5}, {0.9, 0.5}});
    Stroke down = stroke(QStringLiteral("2"), QStringLiteral("ada"), {{0.5, 0.1}, {0.5, 0.9}});
    down.settledAt = 11s;
    // A pixel on each arm away from the crossing: (110, 111) here and (200, 61) on the other.
    const QPoint onAcross = StrokePainting::place({0.25, 0.5}, kContent).toPoint();
    const QPoint onDown = StrokePainting::place({0.5, 0.25}, kContent).toPoint();
    const QPoint onBoth = kContent.center().toPoint();
    StrokePictures pictures;
    // Each call has a canvas of its own, so the alpha read belongs to that frame, while pictures
    // keeps its state across calls.
    const auto frame = [&](Time now, const QList<Stroke> &strokes) {
        QImage image = canvas(Qt::transparent, 1);
        QPainter painter(&image);
        pictures.paint(painter, strokes, kContent, now, kHues);
        return image;
    };
    {
        // To look at: the earlier stroke nearly gone, the later one full.
        QImage seen = canvas(QColor(60, 70, 90), 1);
        QPainter painter(&seen);
        pictures.paint(painter, {across, down}, kContent, 12400ms, kHues);
        painter.end();
        seen.save(QStringLiteral(PLENDIX_SCREENS_DIR "/strokes-fading-apart.png"));
    }
    struct Case
    {
        Time now;
        double acrossShows;
        double downShows;
    };
    // At 12.1 s the earlier stroke is 2100 ms old and at half, while the later one, at 1100 ms, is
    // still full. At 13.1 s the earlier is gone and the later is at half.
    for (const Case c : {Case {10s, 1.0, 1.0}, Case {12100ms, 0.5, 1.0}, Case {12400ms, 0.25, 1.0},
                         Case {13100ms, 0.0, 0.5}, Case {13700ms, 0.0, 0.0}}) {
        const QImage image = frame(c.now, {across, down});
        EXPECT_NEAR(qAlpha(image.pixel(onAcross)), 255 * c.acrossShows, 1) << "at " << c.now.count() << " ms";
        EXPECT_NEAR(qAlpha(image.pixel(onDown)), 255 * c.downShows, 1) << "at " << c.now.count() << " ms";
        EXPECT_NEAR(qAlpha(image.pixel(onBoth)), 255 * c.downShows, 1) << "where the later one lies over";
    }
    // Both were rasterised for the first frame painted; fading apart costs nothing more.
    EXPECT_EQ(pictures.rasterisedCount(), 2u);

    // The last case left both strokes faded and their pictures let go, so going back to 10 s
    // rasterises both anew.
    EXPECT_GT(qAlpha(frame(10s, {across, down}).pixel(onAcross)), 0);
    // Taking the earlier stroke away must clear its own pixels yet keep the crossing, which the
    // later one covers, without rasterising that one again.
    const QImage withoutAcross = frame(10s, {down});
    EXPECT_EQ(qAlpha(withoutAcross.pixel(onAcross)), 0) << "a stroke taken away";
    EXPECT_EQ(qAlpha(withoutAcross.pixel(onBoth)), 255) << "the stroke over it stays";
    EXPECT_EQ(pictures.rasterisedCount(), 4u) << "both again after they had faded, and no more";
    frame(10s, {});
    EXPECT_EQ(pictures.heldBytes(), 0) << "nothing held once nothing shows";
}

// Twenty strokes across the whole picture at the widest line, one author's
// most, fading apart and one still being drawn: the canvas holds a layer of
// the author's finished strokes (four bytes a pixel and one naming its
// stroke), a picture of the one being drawn and a frame to fade the layer
// in, each at most the canvas's size, rather than a picture per stroke.
TEST(StrokePictures, OneAuthorsWorstStrokesHoldAFewCanvasesOfPixelsAtMost)
{
    QList<Stroke> strokes;
    for (int i = 0; i < 20; ++i) {
        QList<DrawingPoint> zigzag;
        for (int turn = 0; turn < 6; ++turn) {
            // Six points swing between the left and right edges. Odd strokes sit a sixth of the
            // height lower, so they do not simply cover the even ones.
            zigzag.append({turn % 2 ? 1.0 : 0.0, (turn + i % 2) / 6.0});
        }
        strokes.append(stroke(QString::number(i), QStringLiteral("ada"), zigzag, i < 19));
        strokes.last().widthFactor = 0.02;
        // Settling 60 ms apart puts the strokes at different stages of their fades within one
        // frame.
        strokes.last().settledAt = 10s + i * 60ms;
    }
    for (const qreal pixelRatio : {1.0, 2.0}) {
        QImage image = canvas(Qt::transparent, pixelRatio);
        QPainter painter(&image);
        StrokePictures pictures;
        qsizetype mostHeld = 0;
        for (Time now = 10s; now < 13s; now += 100ms) {
            // The unfinished stroke grows in each frame, its new y running from 0.5 to 0.95 and
            // starting over each second, so its picture changes while the others fade.
            strokes.last().points.append({0.5, 0.5 + double(now.count() % 1000) / 2000});
            pictures.paint(painter, strokes, kContent, now, kHues);
            mostHeld = std::max(mostHeld, pictures.heldBytes());
        }
        const qsizetype canvasPixels = qsizetype(image.width()) * image.height();
        // At ratio 1 the limit is 90000 * 13 = 1170000 bytes; twenty canvas-sized pictures of four
        // bytes a pixel would take 7200000.
        EXPECT_LE(mostHeld, canvasPixels * (5 + 4 + 4)) << "at pixel ratio " << pixelRatio;
        EXPECT_GT(mostHeld, canvasPixels * 4) << "the layer spans the canvas";
        // Drops the points added during the frames, so that the next ratio starts from the same
        // six.
        strokes.last().points.resize(6);
    }
}

} // namespace
