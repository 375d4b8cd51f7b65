#pragma once

#include "effects/EffectModels.h"

#include <QImage>
#include <QRectF>

#include <atomic>
#include <memory>
#include <optional>

// A segmenter that gives a fixed mask (or none) and counts its calls.
struct FixedSegmenter : PersonSegmenter
{
    QImage mask;
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    QImage personMask(const QImage &) override
    {
        ++*calls;
        return mask;
    }
};

// A face detector that reports whatever face the test sets, counting calls.
struct ScriptedFaceDetector : FaceDetector
{
    std::shared_ptr<std::optional<QRectF>> face = std::make_shared<std::optional<QRectF>>();
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    std::optional<QRectF> detectFace(const QImage &) override
    {
        ++*calls;
        return *face;
    }
};

inline QImage filledMask(QSize size, int value)
{
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(value);
    return mask;
}

inline QImage filledPicture(QSize size, QColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}
