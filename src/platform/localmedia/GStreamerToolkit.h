#pragma once

#include <QString>

#include <initializer_list>

// Only the name: GLib's headers stay in the sources that use them.
typedef struct _GError GError;

// What every pipeline of the process shares, the local devices' and the
// peer connections' alike.
namespace GStreamerToolkit {

// Starts GStreamer for the whole process and checks that the named elements
// are installed; throws MediaRoomError when it cannot.
void start(std::initializer_list<const char *> requiredElements = {});

// The error's message, or a general one for none; frees the error.
QString takeErrorText(GError *error);

} // namespace GStreamerToolkit
