#pragma once

#include "effects/EffectModels.h"
#include "effects/FrameEffects.h"
#include "workspace/CameraEffectsPreferences.h"

#include <QImage>
#include <QMutex>

#include <functional>
#include <memory>

class BackgroundCompositor;
class FaceFraming;

// The frame processor of the local camera track: face framing or a
// background effect, then the colour grade. The main thread changes its
// settings under the lock; the frame thread copies them under the lock at
// the start of each frame and does all picture work without it.
class CameraEffectProcessor final : public FrameEffects
{
public:
    explicit CameraEffectProcessor(EffectModels models, Clock clock = steadyClock());
    ~CameraEffectProcessor() override;

    static Clock steadyClock();

    // Main thread. The filter's animation clock restarts only when the
    // filter changes.
    void update(const CameraEffectsPreferences &effects) override;
    void setBackgroundImage(const QImage &picture) override;

    // Frame thread, one frame at a time. The frame itself when no effect
    // changed the picture, else the redrawn picture.
    QImage process(const QImage &frame) override;

private:
    bool framed(const QImage &frame);
    bool composited(const QImage &frame, const BackgroundEffect &background, const QImage &picture);

    const EffectModels m_models;
    const Clock m_clock;

    QMutex m_lock; // guards the three below
    CameraEffectsPreferences m_effects;
    double m_startedAt = 0;
    QImage m_backgroundImage;

    // The frame thread's own.
    std::unique_ptr<PersonSegmenter> m_segmenter;
    bool m_hasTriedSegmenter = false;
    std::unique_ptr<FaceDetector> m_faceDetector;
    bool m_hasTriedFaceDetector = false;
    std::unique_ptr<FaceFraming> m_framing;
    std::unique_ptr<BackgroundCompositor> m_compositor;
    QImage m_converted;
    QImage m_output;
};
