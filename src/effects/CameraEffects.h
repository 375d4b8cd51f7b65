#pragma once

#include "effects/EffectModels.h"
#include "effects/FrameEffects.h"
#include "workspace/CameraEffectsPreferences.h"

#include <QImage>

#include <memory>

// The camera effect settings and background picture, kept across camera
// tracks and calls; each published camera track gets a fresh processor that
// starts from them. The first processor loads the effects engine. Main
// thread.
class CameraEffects
{
public:
    // No clock means the steady one.
    explicit CameraEffects(EffectModels models, FrameEffects::Clock clock = {});

    const CameraEffectsPreferences &effects() const { return m_effects; }
    // Reaches the live processor too.
    void setEffects(const CameraEffectsPreferences &effects);

    const QImage &backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage &picture);

    // The processor of the camera track published last; none before the first.
    const std::shared_ptr<FrameEffects> &current() const { return m_current; }
    // Replaces the current processor; the track keeps the one it holds. None
    // when the effects engine cannot be loaded.
    std::shared_ptr<FrameEffects> processorForNewTrack();

private:
    const EffectModels m_models;
    const FrameEffects::Clock m_clock;
    CameraEffectsPreferences m_effects;
    QImage m_backgroundImage;
    std::shared_ptr<FrameEffects> m_current;
};
