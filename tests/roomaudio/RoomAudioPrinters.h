/*
 * Lets gtest print a failed comparison of actions in readable form.
 */
#pragma once

#include "roomaudio/RoomAudioPolicy.h"

#include <ostream>

inline void PrintTo(const RoomAudioAction &action, std::ostream *out)
{
    *out << "{publish " << action.publishMicrophone << ", render " << action.renderRemoteAudio << "}";
}
