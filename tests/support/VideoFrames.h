#pragma once

#include "platform/mediaroom/MediaVideoTrack.h"
#include "support/EventLoop.h"

#include <QPointer>

#include <chrono>
#include <functional>

// Whether `count` frames arrive on the video track `current` names, within
// `patience`. The track is looked up at every look: one received again after
// a rejoin is a new object, and the count starts again with it.
inline bool seesVideoFrames(const std::function<QPointer<MediaVideoTrack>()> &current, int count,
                            std::chrono::milliseconds patience)
{
    QPointer<MediaVideoTrack> watched;
    int frames = 0;
    QMetaObject::Connection counting;
    const bool seen = runUntil(
        [&] {
            const QPointer<MediaVideoTrack> now = current();
            if (now != watched) {
                QObject::disconnect(counting);
                watched = now;
                frames = 0;
                if (watched) {
                    counting = QObject::connect(watched, &MediaVideoTrack::frameRendered, [&frames] { ++frames; });
                }
            }
            return frames >= count;
        },
        patience);
    QObject::disconnect(counting);
    return seen;
}
