#pragma once

#include "workspace/CameraEffectsPreferences.h"

#include <QImage>

#include <functional>

// The effects of one camera track as its frames pass. The main thread
// changes the settings and the background; the frame thread hands in one
// frame at a time.
class FrameEffects
{
public:
    // A steady time in seconds; only differences mean anything.
    using Clock = std::function<double()>;

    virtual ~FrameEffects() = default;

    virtual void update(const CameraEffectsPreferences &effects) = 0;
    virtual void setBackgroundImage(const QImage &picture) = 0;
    // The frame itself when no effect changed the picture, else the redrawn
    // picture.
    virtual QImage process(const QImage &frame) = 0;
};
