#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>

// A test picture that shows whether it was decoded whole: seven colour bars
// over the upper two thirds, which a frame decoded from another layer's
// frames, or from frames it lacks, does not show where they belong.

inline const QColor (&colourBarColours())[7]
{
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    return bars;
}

// Each channel is taken as on or off, as a layer's compression (its lowest
// bitrate and its chroma at a quarter of the pixels) leaves it.
inline bool showsTheBars(const QImage &frame)
{
    const int y = frame.height() / 3;
    for (int i = 0; i < 7; ++i) {
        const QColor seen = frame.pixelColor(frame.width() * (2 * i + 1) / 14, y);
        const QColor wanted = colourBarColours()[i];
        if (qAbs(seen.red() - wanted.red()) > 64 || qAbs(seen.green() - wanted.green()) > 64
            || qAbs(seen.blue() - wanted.blue()) > 64) {
            return false;
        }
    }
    return true;
}

// The bars, with a block in the lower third that moves on every frame, so
// that each frame differs from the one before.
inline QImage colourBars(QSize size, int frameNumber)
{
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    const int barsHeight = size.height() * 2 / 3;
    for (int i = 0; i < 7; ++i) {
        const int left = size.width() * i / 7;
        painter.fillRect(left, 0, size.width() * (i + 1) / 7 - left, barsHeight, colourBarColours()[i]);
    }
    const int block = size.height() / 6;
    painter.fillRect((frameNumber * 8) % (size.width() - block), barsHeight + block / 2, block, block, Qt::white);
    return frame;
}

// What a viewer makes of the frames it is shown: how many of each size, and
// how many did not show the bars.
struct ShownFrames
{
    QHash<QString, int> bySize;
    int broken = 0;
    int total = 0;

    void take(const QImage &frame)
    {
        ++bySize[QStringLiteral("%1×%2").arg(frame.width()).arg(frame.height())];
        broken += showsTheBars(frame) ? 0 : 1;
        ++total;
    }
};
