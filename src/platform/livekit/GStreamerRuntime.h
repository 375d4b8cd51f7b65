#pragma once

// GStreamer for the whole process, started once on first use.
namespace GStreamerRuntime {

// Initialises GStreamer unless done already; aborts with a clear message when
// the plugins a call needs are not installed.
void ensureStarted();

} // namespace GStreamerRuntime
