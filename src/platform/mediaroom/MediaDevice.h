#pragma once

#include <QSize>
#include <QString>

// A microphone, speaker or camera the media layer can use. Everywhere a device
// is chosen by id, the empty id stands for the system's default device.
struct MediaDevice
{
    QString id {};
    QString name {};
    bool isDefault = false; // the system's default of its kind

    bool operator==(const MediaDevice &) const = default;
};

// How the camera is to be captured when it is turned on.
struct MediaCameraCapture
{
    QString deviceId {};
    QSize dimensions {};
    int frameRate = 0;

    bool operator==(const MediaCameraCapture &) const = default;
};
