#pragma once

#include "effects/FaceDetector.h"

#include <QString>

#include <memory>

// Faces found by the short-range BlazeFace model, run on OpenCV.
class BlazeFaceDetector : public FaceDetector
{
public:
    // Throws ModelFormatError when the file is missing or not the model it
    // expects.
    explicit BlazeFaceDetector(const QString &modelPath);
    ~BlazeFaceDetector() override;

    std::optional<QRectF> detectFace(const QImage &picture) override;

private:
    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};
