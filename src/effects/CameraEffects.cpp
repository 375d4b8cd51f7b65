/*
 * Holds the camera settings and background picture for the whole program and passes each change on
 * to the processor made last. A new processor gets both before it is returned, so its track starts
 * with them.
 */
#include "effects/CameraEffects.h"
#include "effects/CameraEffectsEngine.h"

CameraEffects::CameraEffects(EffectModels models, FrameEffects::Clock clock)
    : m_models(std::move(models))
    , m_clock(std::move(clock))
{
}

void CameraEffects::setEffects(const CameraEffectsPreferences &effects)
{
    m_effects = effects;
    if (m_current) {
        m_current->update(effects);
    }
}

void CameraEffects::setBackgroundImage(const QImage &picture)
{
    m_backgroundImage = picture;
    if (m_current) {
        m_current->setBackgroundImage(picture);
    }
}

std::shared_ptr<FrameEffects> CameraEffects::processorForNewTrack()
{
    const CameraEffectsEngine *engine = CameraEffectsEngine::loaded();
    if (!engine) {
        // Later changes then no longer reach the processor of an earlier track.
        m_current.reset();
        return nullptr;
    }
    std::shared_ptr<FrameEffects> processor = engine->frameEffects(m_models, m_clock);
    processor->update(m_effects);
    processor->setBackgroundImage(m_backgroundImage);
    m_current = processor;
    return processor;
}
