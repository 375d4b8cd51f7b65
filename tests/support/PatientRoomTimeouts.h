#pragma once

#include "platform/livekit/LiveKitMediaRoom.h"

#include <chrono>

// The room's own timeouts are set for a user's computer. Tests run under the
// sanitizers, many at once, where ICE and DTLS alone can take longer than a
// user would wait; they check what happens, not how fast, so their rooms wait
// longer.
inline LiveKitMediaRoom::Timeouts patientRoomTimeouts()
{
    using namespace std::chrono_literals;
    return {.connect = 10s, .join = 10s, .media = 20s, .publish = 20s};
}

// A test camera opening under that load can take longer than a user's
// camera to show its first frame.
inline constexpr std::chrono::seconds kPatientCameraOpening {20};

// How long such a test waits for two rooms to see each other's media.
inline constexpr std::chrono::seconds kRoomPatience {30};
