#pragma once

#include "effects/CameraEffectProcessor.h"
#include "effects/EffectModels.h"
#include "workspace/CameraEffectsPreferences.h"

#include <QImage>

#include <memory>

// The camera effect settings and background picture, kept across camera
// tracks and calls; each published camera track gets a fresh processor that
// starts from them. Main thread.
class CameraEffects
{
public:
    explicit CameraEffects(EffectModels models,
                           CameraEffectProcessor::Clock clock = CameraEffectProcessor::steadyClock());

    const CameraEffectsPreferences &effects() const { return m_effects; }
    // Reaches the live processor too.
    void setEffects(const CameraEffectsPreferences &effects);

    const QImage &backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage &picture);

    // The processor of the camera track published last; none before the first.
    const std::shared_ptr<CameraEffectProcessor> &current() const { return m_current; }
    // Replaces the current processor; the track keeps the one it holds.
    std::shared_ptr<CameraEffectProcessor> processorForNewTrack();

private:
    const EffectModels m_models;
    const CameraEffectProcessor::Clock m_clock;
    CameraEffectsPreferences m_effects;
    QImage m_backgroundImage;
    std::shared_ptr<CameraEffectProcessor> m_current;
};
