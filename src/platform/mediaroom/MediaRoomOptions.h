#pragma once

#include "platform/mediaroom/MediaCameraCapture.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// The options every call's media room runs with, set once when the room is
// made. Bandwidth and processing are governed by these alone: the engine sets
// no bitrate, resolution ladder or codec of its own, so everything not listed
// is left to the media library.
struct MediaRoomOptions
{
    struct ScreenShareCapture
    {
        QSize dimensions {1920, 1080};
        int frameRate = 30;
        bool showsCursor = true;
        bool capturesApplicationAudio = false;
        bool usesBroadcastExtension = false;
        bool includesOwnWindows = false;
        QList<quint32> excludedWindowIds {};

        bool operator==(const ScreenShareCapture &) const = default;
    };

    // Each audio stage left in automatic mode: the library chooses between
    // the platform's processing and its own.
    struct AudioCapture
    {
        bool echoCancellation = true;
        bool autoGainControl = true;
        bool noiseSuppression = true;
        bool highPassFilter = false;
        bool typingNoiseDetection = false;

        bool operator==(const AudioCapture &) const = default;
    };

    // Ceilings for an encoder; an encoding left out leaves bitrate and frame
    // rate to the media library.
    struct VideoEncoding
    {
        int maxBitrate = 0; // bits per second
        int maxFrameRate = 0;

        bool operator==(const VideoEncoding &) const = default;
    };

    struct VideoPublishing
    {
        bool simulcast = true;
        std::optional<VideoEncoding> cameraEncoding {};
        std::optional<VideoEncoding> screenShareEncoding {};

        bool operator==(const VideoPublishing &) const = default;
    };

    struct AudioPublishing
    {
        bool discontinuousTransmission = true;
        bool redundantAudioData = true;
        bool preConnectBuffering = false;
        std::optional<int> maxBitrate {}; // bits per second; none: the library's default

        bool operator==(const AudioPublishing &) const = default;
    };

    // Messages published without options of their own: no topic, to every
    // participant, lossy.
    struct DataPublishing
    {
        QString topic {};
        bool reliable = false;

        bool operator==(const DataPublishing &) const = default;
    };

    // No device chosen: the system's default camera.
    MediaCameraCapture cameraCapture {.dimensions = QSize(1280, 720), .frameRate = 30};
    ScreenShareCapture screenShareCapture {};
    AudioCapture audioCapture {};
    VideoPublishing videoPublishing {};
    AudioPublishing audioPublishing {};
    DataPublishing dataPublishing {};
    bool adaptiveStream = true;
    bool dynacast = true;
    bool stopsLocalTrackOnUnpublish = true;
    bool suspendsLocalVideoInBackground = true;
    bool endToEndEncryption = false;
    bool reportsRemoteTrackStatistics = false;
    bool singlePeerConnection = false;

    bool operator==(const MediaRoomOptions &) const = default;
};
