#pragma once

#include "call/CallConnectionQuality.h"

#include <QString>

#include <optional>

class Localization;

// What a bubble shows about its person, as the one sentence assistive
// technologies read for it.
struct BubbleFacts
{
    QString displayName {};
    bool isSpeaking = false;
    bool isMuted = false;
    bool isLocallyMuted = false;
    bool isScreenSharing = false;
    bool isHandRaised = false;
    std::optional<QString> reaction {};
    CallConnectionQuality connectionQuality = CallConnectionQuality::unknown;
    // The bubble is the local user's own: the connection is described in
    // the second person.
    bool isHighlighted = false;
};

// The name, then one phrase per thing going on, joined by ", ". A share
// tile passes its label as the name and nothing else.
QString bubbleDescription(const Localization &localization, const BubbleFacts &facts);
