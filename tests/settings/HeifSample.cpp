#include "settings/HeifSample.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

template<auto release> struct Releaser
{
    template<typename T> void operator()(T *object) const { release(object); }
};

using Context = std::unique_ptr<heif_context, Releaser<heif_context_free>>;
using Encoder = std::unique_ptr<heif_encoder, Releaser<heif_encoder_release>>;
using Image = std::unique_ptr<heif_image, Releaser<heif_image_release>>;
using Options = std::unique_ptr<heif_encoding_options, Releaser<heif_encoding_options_free>>;

heif_error appendTo(heif_context *, const void *data, size_t size, void *bytes)
{
    static_cast<QByteArray *>(bytes)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error {heif_error_Ok, heif_suberror_Unspecified, ""};
}

Image planeOf(const QImage &picture)
{
    const bool hasAlpha = picture.hasAlphaChannel();
    const QImage pixels = picture.convertToFormat(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    heif_image *created = nullptr;
    heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB,
                      hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &created);
    Image image(created);
    if (!image
        || heif_image_add_plane(created, heif_channel_interleaved, pixels.width(), pixels.height(), 8).code
            != heif_error_Ok) {
        return {};
    }
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(created, heif_channel_interleaved, &stride);
    for (int y = 0; y < pixels.height(); ++y) {
        std::memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), size_t(pixels.bytesPerLine()));
    }
    return image;
}

} // namespace

QByteArray HeifSample::encode(const QImage &picture, Turn turn)
{
    const Context context(heif_context_alloc());
    heif_encoder *found = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &found).code, heif_error_Ok)
        << "libheif has no HEVC encoder";
    const Encoder encoder(found);
    const Image image = planeOf(picture);
    if (!encoder || !image) {
        ADD_FAILURE() << "no HEIC picture could be made";
        return {};
    }
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    const Options options(heif_encoding_options_alloc());
    options->image_orientation
        = turn == Turn::quarterClockwise ? heif_orientation_rotate_90_cw : heif_orientation_normal;
    QByteArray bytes;
    heif_writer writer {1, appendTo};
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), nullptr).code
            != heif_error_Ok
        || heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok) {
        ADD_FAILURE() << "libheif could not write the picture";
    }
    return bytes;
}
