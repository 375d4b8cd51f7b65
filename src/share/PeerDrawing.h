#pragma once

#include "share/DrawingPayload.h"

#include <optional>

// What of another participant's drawing message is let in. A peer's message
// can carry any number, so widths and points are held to what a drawing can
// mean before they reach the stroke store.
namespace PeerDrawing {

// Widest line, as a fraction of the shown picture's width: three times the
// thickest choice (0.0065). Painting costs the area a line covers, so a
// peer's lines are held to what a pen can draw.
constexpr double kWidestFactor = 0.02;
// How far outside the picture a point may lie, in picture widths or heights;
// a drag that leaves the picture a little still counts.
constexpr double kOutsideMargin = 0.5;

// None when the opening of a stroke has a width or a first point out of
// range; points out of range are left out of a batch.
std::optional<DrawingPayload> bounded(const DrawingPayload &payload);

} // namespace PeerDrawing
