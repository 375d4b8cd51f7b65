#pragma once

#include "effects/EffectModels.h"
#include "workspace/CameraEffectsPreferences.h"

#include <QImage>
#include <QMutex>

#include <array>
#include <functional>
#include <memory>

class BackgroundCompositor;
class FaceFraming;
class PersonMaskCarrier;

// The frame processor of the local camera track: face framing or a
// background effect, then the colour grade. The main thread changes its
// settings under the lock; the frame thread copies them under the lock at
// the start of each frame and does all picture work without it.
class CameraEffectProcessor
{
public:
    // A steady time in seconds; only differences mean anything.
    using Clock = std::function<double()>;

    explicit CameraEffectProcessor(EffectModels models, Clock clock = steadyClock());
    ~CameraEffectProcessor();

    static Clock steadyClock();

    // Main thread. The filter's animation clock restarts only when the
    // filter changes.
    void update(const CameraEffectsPreferences &effects);
    void setBackgroundImage(const QImage &picture);

    // Frame thread, one frame at a time. The frame itself when no effect
    // changed the picture, else the redrawn picture.
    QImage process(const QImage &frame);

private:
    QImage &freeOutput();
    bool framed(const QImage &frame, QImage &output);
    bool composited(const QImage &frame, const BackgroundEffect &background, const QImage &picture, double now,
                    QImage &output);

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
    std::unique_ptr<PersonMaskCarrier> m_masks;
    QImage m_converted;
    // Drawn into in turn, each while nobody downstream holds it.
    std::array<QImage, 3> m_outputs;
};
