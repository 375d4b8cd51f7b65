#pragma once

#include "platform/mediaroom/MediaCameraCapture.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// The options every call's media room runs with, set once when the room is
// made. Bandwidth and processing are governed by these alone: the engine sets
// no bitrate, resolution ladder or codec of its own, so everything not listed
// is left to the media library. Those marked "unread" are the whole set the
// call engine asks for, but this media engine has no setting they map to and
// reads them nowhere.
struct MediaRoomOptions
{
    struct ScreenShareCapture
    {
        QSize dimensions {1920, 1080};
        int frameRate = 30;
        bool showsCursor = true; // unread
        bool capturesApplicationAudio = false; // unread
        bool usesBroadcastExtension = false; // unread
        bool includesOwnWindows = false; // unread
        QList<quint32> excludedWindowIds {}; // unread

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
        bool typingNoiseDetection = false; // unread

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
        bool preConnectBuffering = false; // unread
        std::optional<int> maxBitrate {}; // bits per second; none: the library's default

        bool operator==(const AudioPublishing &) const = default;
    };

    // Messages published without options of their own: no topic, to every
    // participant, lossy. Unread: every message here names its own.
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
    bool stopsLocalTrackOnUnpublish = true; // unread
    bool suspendsLocalVideoInBackground = true; // unread
    bool endToEndEncryption = false; // unread
    bool reportsRemoteTrackStatistics = false; // unread
    bool singlePeerConnection = false; // unread

    bool operator==(const MediaRoomOptions &) const = default;
};
