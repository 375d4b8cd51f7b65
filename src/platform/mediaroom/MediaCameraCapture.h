#pragma once

#include <QSize>
#include <QString>

// How the camera is to be captured when it is turned on. The empty device id
// stands for the system's default camera.
struct MediaCameraCapture
{
    QString deviceId {};
    QSize dimensions {};
    int frameRate = 0;

    bool operator==(const MediaCameraCapture &) const = default;
};
