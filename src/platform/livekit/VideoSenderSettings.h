#pragma once

#include <QList>
#include <QSize>
#include <QString>

// What a sending video's pipeline is set to: the size its shaping caps hold,
// the rate its feed lets through, and its encoder's bitrate and key-frame
// distance. A simulcast video gives its full layer's size, its layers'
// bitrates summed, and each layer on its own, lowest first.
struct VideoSenderSettings
{
    struct Layer
    {
        QString rid;
        QSize size;
        int bitrate = 0;
        bool isEncoded = false;
    };

    QSize size;
    int frameRate = 0;
    int bitrate = 0;
    int keyFrameDistance = 0;
    QList<Layer> layers;
};
