#pragma once

#include <QImage>

// Finds the person in a camera picture.
class PersonSegmenter
{
public:
    virtual ~PersonSegmenter() = default;

    // A one-channel 8-bit mask (Format_Grayscale8), 255 where the person is,
    // of any size: the caller stretches it over the picture. A null image
    // when no mask could be made.
    virtual QImage personMask(const QImage &picture) = 0;
};
