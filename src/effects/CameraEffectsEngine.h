#pragma once

#include "effects/EffectModels.h"
#include "effects/FrameEffects.h"

#include <QString>

#include <memory>

// The picture work of the camera effects: OpenCV and the models it runs. It
// is built as a module of its own and loaded the first time a camera track
// or a model needs it, so that OpenCV and its libraries stay out of every
// process, and every moment of start-up, that has not turned the camera on.
class CameraEffectsEngine
{
public:
    virtual ~CameraEffectsEngine() = default;

    // The models in these files; a file that is not a model they can run
    // throws ModelFormatError.
    virtual std::unique_ptr<PersonSegmenter> segmenter(const QString &modelPath) const = 0;
    virtual std::unique_ptr<FaceDetector> faceDetector(const QString &modelPath) const = 0;
    // A fresh processor of one camera track; no clock means the steady one.
    virtual std::shared_ptr<FrameEffects> frameEffects(EffectModels models, FrameEffects::Clock clock) const = 0;

    // The engine, loaded once, from whichever thread asks first. None when
    // the module cannot be loaded, which is logged once: the camera then
    // runs without effects.
    static const CameraEffectsEngine *loaded();

    static inline const QString kModuleFileName = QStringLiteral("libplendix_effects_engine.so");
};

// The module's entry, looked up by this name, and the version of the program
// it was built with.
extern "C" const CameraEffectsEngine *plendixCameraEffectsEngine();
extern "C" const char *plendixCameraEffectsEngineVersion();
