#include "effects/EffectModels.h"
#include "effects/BlazeFaceDetector.h"
#include "effects/FlatBuffer.h"
#include "effects/ModelPersonSegmenter.h"
#include "foundation/Log.h"

namespace {

template<typename Model, typename Interface> std::unique_ptr<Interface> load(const QString &path)
{
    try {
        return std::make_unique<Model>(path);
    } catch (const ModelFormatError &failure) {
        Log::write(Log::Category::call,
                   QStringLiteral("Camera effect model unavailable: ") + QString::fromStdString(failure.what()));
        return nullptr;
    }
}

} // namespace

EffectModels EffectModels::bundled()
{
    return fromFiles(QStringLiteral(":/effects/models/selfie_segmentation_landscape.tflite"),
                     QStringLiteral(":/effects/models/face_detection_short_range.tflite"));
}

EffectModels EffectModels::fromFiles(const QString &segmenterPath, const QString &faceDetectorPath)
{
    return {
        .makeSegmenter = [segmenterPath] { return load<ModelPersonSegmenter, PersonSegmenter>(segmenterPath); },
        .makeFaceDetector = [faceDetectorPath] { return load<BlazeFaceDetector, FaceDetector>(faceDetectorPath); },
    };
}
