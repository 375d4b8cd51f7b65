#pragma once

#include <QImage>
#include <QRectF>

#include <optional>

// Finds a face in a camera picture.
class FaceDetector
{
public:
    virtual ~FaceDetector() = default;

    // The most certain face's box as fractions of the picture's width and
    // height, origin at the top left; none when no face was found.
    virtual std::optional<QRectF> detectFace(const QImage &picture) = 0;
};
