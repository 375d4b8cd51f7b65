#pragma once

#include "effects/PersonSegmenter.h"

#include <QString>

#include <memory>

// The person mask of the selfie-segmentation model, run on OpenCV.
class ModelPersonSegmenter : public PersonSegmenter
{
public:
    // Throws ModelFormatError when the file is missing or not a model it can
    // run.
    explicit ModelPersonSegmenter(const QString &modelPath);
    ~ModelPersonSegmenter() override;

    QImage personMask(const QImage &picture) override;

private:
    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};
