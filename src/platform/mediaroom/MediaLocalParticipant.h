#pragma once

#include "platform/mediaroom/MediaCameraCapture.h"
#include "platform/mediaroom/MediaTrackPublication.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QSize>
#include <QString>

// How a pushed video track is sent, so an adapter to a real server need not
// guess: under strain the frame rate gives way before the resolution does.
struct MediaVideoPublishOptions
{
    bool keepsResolution = true;
    QSize dimensions {1920, 1080};
    int frameRate = 30;

    bool operator==(const MediaVideoPublishOptions &) const = default;
};

// This computer in a media room, as what it sends: its microphone and camera,
// pushed videos and data. The room's own part does the work, so whoever
// switches a device talks to the one that owns it. It belongs to its room and
// lives on the main thread; it reports through the room's signals. Every
// operation needs the room in a call and throws MediaRoomError otherwise, or
// when it fails. The microphone and the camera are published when first
// turned on and muted and unmuted after that.
class MediaLocalParticipant
{
public:
    virtual ~MediaLocalParticipant() = default;

    // Throws when the device cannot be opened, a chosen one that is not
    // connected among them.
    virtual QCoro::Task<> setMicrophoneEnabled(bool enabled) = 0;
    virtual QCoro::Task<> setCameraEnabled(bool enabled, MediaCameraCapture capture) = 0;
    // Publishes a track fed with pushed frames (a screen share) and gives it
    // its sid. The caller keeps owning the track.
    virtual QCoro::Task<MediaTrackPublication> publishVideoTrack(QPointer<MediaVideoTrack> track,
                                                                 MediaVideoPublishOptions options)
        = 0;
    virtual QCoro::Task<> unpublishTrack(QString sid) = 0;
    // To every other participant of the call.
    virtual QCoro::Task<> publishData(QByteArray payload, QString topic, bool reliable) = 0;
};
