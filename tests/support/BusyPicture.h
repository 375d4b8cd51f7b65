#pragma once

#include <QImage>

// A picture that keeps an encoder as busy as its bitrate allows, as a
// detailed scene in motion does: rings that get finer outwards, drifting on
// every frame.
inline QImage busyPicture(int frameNumber)
{
    QImage frame(640, 360, QImage::Format_RGB32);
    const int phase = frameNumber * 40;
    for (int y = 0; y < frame.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const int rings = ((x - 320) * (x - 320) + (y - 180) * (y - 180)) / 16 + phase;
            const int level = (rings & 0x1ff) < 0x100 ? rings & 0xff : 0xff - (rings & 0xff);
            line[x] = qRgb(level, (level + x) & 0xff, (level + y) & 0xff);
        }
    }
    return frame;
}
