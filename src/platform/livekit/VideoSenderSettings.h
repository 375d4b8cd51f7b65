#pragma once

#include <QSize>

// What a sending video's pipeline is set to: the size its shaping caps hold,
// the rate its feed lets through, and its encoder's bitrate and key-frame
// distance.
struct VideoSenderSettings
{
    QSize size;
    int frameRate = 0;
    int bitrate = 0;
    int keyFrameDistance = 0;
};
