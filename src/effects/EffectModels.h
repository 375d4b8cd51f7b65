#pragma once

#include "effects/FaceDetector.h"
#include "effects/PersonSegmenter.h"

#include <functional>
#include <memory>

// Makes the models a frame processor runs, on the frame thread, the first
// time an effect needs one. A maker that returns nothing leaves that effect
// out: the frame passes without it.
struct EffectModels
{
    std::function<std::unique_ptr<PersonSegmenter>()> makeSegmenter;
    std::function<std::unique_ptr<FaceDetector>()> makeFaceDetector;

    // The models built into the application; a model that cannot be loaded
    // is logged once per attempt and left out.
    static EffectModels bundled();
    // Where those models are among the application's resources.
    static inline const QString bundledSegmenterPath
        = QStringLiteral(":/effects/models/selfie_segmentation_landscape.tflite");
    static inline const QString bundledFaceDetectorPath
        = QStringLiteral(":/effects/models/face_detection_short_range.tflite");
    // The models in these files, failing the same way.
    static EffectModels fromFiles(const QString &segmenterPath, const QString &faceDetectorPath);
};
