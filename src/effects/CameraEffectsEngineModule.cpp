/*
 * The engine's side of the module boundary: two exported C functions give the loader the engine
 * and its version, and the engine's methods build the concrete models and processors behind the
 * interfaces.
 */
#include "effects/BlazeFaceDetector.h"
#include "effects/CameraEffectProcessor.h"
#include "effects/CameraEffectsEngine.h"
#include "effects/ModelPersonSegmenter.h"

namespace {

class OpenCvEffectsEngine final : public CameraEffectsEngine
{
public:
    std::unique_ptr<PersonSegmenter> segmenter(const QString &modelPath) const override
    {
        return std::make_unique<ModelPersonSegmenter>(modelPath);
    }

    std::unique_ptr<FaceDetector> faceDetector(const QString &modelPath) const override
    {
        return std::make_unique<BlazeFaceDetector>(modelPath);
    }

    std::shared_ptr<FrameEffects> frameEffects(EffectModels models, FrameEffects::Clock clock) const override
    {
        // An empty std::function throws when called, so a missing clock is replaced before the
        // processor keeps it.
        return std::make_shared<CameraEffectProcessor>(std::move(models),
                                                       clock ? std::move(clock) : CameraEffectProcessor::steadyClock());
    }
};

} // namespace

extern "C" Q_DECL_EXPORT const CameraEffectsEngine *plendixCameraEffectsEngine()
{
    // Built on the first call and shared by later ones; callers must not delete it.
    static const OpenCvEffectsEngine engine;
    return &engine;
}

extern "C" Q_DECL_EXPORT const char *plendixCameraEffectsEngineVersion()
{
    return PLENDIX_MODULE_VERSION;
}
