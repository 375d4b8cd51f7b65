#pragma once

#include <QString>

#include <functional>

// What one participant's bubble menu needs to know of them, as it was when the
// bubble was drawn. The call engine holds one while the user confirms that
// participant's removal.
struct ParticipantMenuModel
{
    // What the menu's entries do; the bubble that shows the menu fills them.
    struct Actions
    {
        std::function<void()> toggleMuteForMe;
        // A whole percent, 100 being normal.
        std::function<void(int)> setPercent;
        std::function<void()> toggleHiddenVideo;
        std::function<void()> remove;
    };

    QString identity;
    QString displayName;
    bool isLocal = false;
    // A room's creator cannot be removed from it.
    bool isRoomCreator = false;
    // This computer's playback volume: 1 normal, 0 muted for this user.
    double volume = 1.0;
    bool isVideoHidden = false;

    bool operator==(const ParticipantMenuModel &) const = default;
};
