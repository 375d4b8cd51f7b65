#pragma once

#include <QImage>
#include <QSize>

#include <spa/buffer/buffer.h>
#include <spa/param/video/raw.h>

#include <array>
#include <optional>

// Pictures out of PipeWire video buffers. Only the 32-bit layouts a screen
// cast is asked for are read; every frame comes out as RGB32.
namespace PipeWireFrame {

// The layouts asked of the producer, the cheapest to read first.
inline constexpr std::array<spa_video_format, 4> kFormats {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                                           SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA};

// The picture in a buffer of the negotiated layout and size; none when the
// buffer holds no whole picture: no mapped memory, an empty or corrupted
// chunk, a stride or size that does not fit, or a layout not asked for.
std::optional<QImage> toImage(const spa_buffer &buffer, spa_video_format format, QSize size);

} // namespace PipeWireFrame
