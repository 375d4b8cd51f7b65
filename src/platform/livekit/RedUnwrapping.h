#pragma once

#include "platform/livekit/RedPayloadTypes.h"

#include <memory>

typedef struct _GstElement GstElement;

// Received sound that comes as RED (RFC 2198) is unwrapped ahead of
// webrtcbin's own RED decoder: each packet goes on as the Opus it carries
// last, preceded by any packet it carries a copy of that never came. The
// copies webrtcbin's own decoder makes of lost packets never reach the
// jitter buffer, which then tells the decoder of the loss: seen with
// GStreamer 1.22, where the decoder marks them redundant. Once they arrive,
// this can go.
// Does nothing for any element but webrtcbin's RED decoder (rtpreddec).
void unwrapRedAheadOf(GstElement *element, std::shared_ptr<const RedPayloadTypes> redTypes);
