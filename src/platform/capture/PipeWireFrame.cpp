/*
 * Checks that a PipeWire buffer holds a whole picture in a known layout, then turns it into an
 * RGB32 image with memory of its own. Sizes are computed in 64 bits, so large dimensions cannot
 * overflow the checks.
 */
#include "platform/capture/PipeWireFrame.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace {

constexpr int kBytesPerPixel = 4;

// The QImage format reading the same bytes, on this little-endian machine.
std::optional<QImage::Format> imageFormat(spa_video_format format)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the PipeWire layouts are mapped for little-endian machines");
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx: return QImage::Format_RGB32;
    case SPA_VIDEO_FORMAT_BGRA: return QImage::Format_ARGB32;
    case SPA_VIDEO_FORMAT_RGBx: return QImage::Format_RGBX8888;
    case SPA_VIDEO_FORMAT_RGBA: return QImage::Format_RGBA8888;
    default: return std::nullopt;
    }
}

} // namespace

std::optional<QImage> PipeWireFrame::toImage(const spa_buffer &buffer, spa_video_format format, QSize size)
{
    const std::optional<QImage::Format> layout = imageFormat(format);
    if (!layout || size.isEmpty() || buffer.n_datas < 1 || !buffer.datas) {
        return std::nullopt;
    }
    const spa_data &data = buffer.datas[0];
    if (!data.data || !data.chunk || data.maxsize == 0 || (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
        return std::nullopt;
    }
    const qint64 rowBytes = qint64(size.width()) * kBytesPerPixel;
    const qint64 stride = data.chunk->stride == 0 ? rowBytes : qint64(data.chunk->stride);
    // The offset is wrapped into the mapped area, and the bytes readable are then cut to what lies
    // between it and the area's end.
    const qint64 offset = data.chunk->offset % data.maxsize;
    const qint64 available = std::min<qint64>(data.chunk->size, qint64(data.maxsize) - offset);
    // The last row needs no padding: 1920x1080 with a stride of 7744 needs 7744 * 1079 + 7680 =
    // 8363456 bytes. Negative strides fail the first test.
    if (stride < rowBytes || stride > std::numeric_limits<int>::max()
        || stride * (size.height() - 1) + rowBytes > available) {
        return std::nullopt;
    }
    const QImage view(static_cast<const uchar *>(data.data) + offset, size.width(), size.height(), qsizetype(stride),
                      *layout);
    // The buffer goes back to the producer once this returns.
    return *layout == QImage::Format_RGB32 ? view.copy() : view.convertToFormat(QImage::Format_RGB32);
}
