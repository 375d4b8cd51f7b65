/*
 * Wraps the engine's model builders in callables that can be kept and run later. No file is opened
 * and no engine loaded until a maker is called, and each call tries afresh.
 */
#include "effects/EffectModels.h"
#include "effects/CameraEffectsEngine.h"
#include "effects/FlatBuffer.h"
#include "foundation/Log.h"

namespace {

// The engine builds the models; without it there are none.
template<typename Interface>
std::unique_ptr<Interface> load(std::unique_ptr<Interface> (CameraEffectsEngine::*make)(const QString &) const,
                                const QString &path)
{
    const CameraEffectsEngine *engine = CameraEffectsEngine::loaded();
    if (!engine) {
        return nullptr;
    }
    // Only a bad model file is turned into a missing model; other exceptions pass through to the
    // caller of the maker.
    try {
        return (engine->*make)(path);
    } catch (const ModelFormatError &failure) {
        Log::write(Log::Category::call,
                   QStringLiteral("Camera effect model unavailable: ") + QString::fromStdString(failure.what()));
        return nullptr;
    }
}

} // namespace

EffectModels EffectModels::bundled()
{
    return fromFiles(bundledSegmenterPath, bundledFaceDetectorPath);
}

EffectModels EffectModels::fromFiles(const QString &segmenterPath, const QString &faceDetectorPath)
{
    // The paths are captured by value, so the makers may outlive the arguments.
    return {
        .makeSegmenter = [segmenterPath] { return load(&CameraEffectsEngine::segmenter, segmenterPath); },
        .makeFaceDetector = [faceDetectorPath] { return load(&CameraEffectsEngine::faceDetector, faceDetectorPath); },
    };
}
