#pragma once

#include "platform/clock/Sleeper.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QImage>
#include <QPointer>

#include <QCoroTask>

#include <chrono>

// Takes one picture off a video track as it is rendered, camera effects
// included: the first frame that arrives within the time-out, mirrored when
// asked. A null image when none came in time or the track went away.
namespace CameraFrameCapture {

QCoro::Task<QImage> firstFrame(QPointer<MediaVideoTrack> track, bool mirrored, std::chrono::milliseconds timeout,
                               Sleeper sleep);

} // namespace CameraFrameCapture
