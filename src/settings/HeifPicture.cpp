#include "settings/HeifPicture.h"

#include "settings/HeifCanvas.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// No camera takes pictures wider than this.
constexpr int kLargestSide = 16384;

struct ContextFree
{
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleRelease
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct OptionsFree
{
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Options = std::unique_ptr<heif_decoding_options, OptionsFree>;

void releaseImage(void *image)
{
    heif_image_release(static_cast<const heif_image *>(image));
}

Handle primaryImage(heif_context *context, const QByteArray &bytes)
{
    heif_context_set_maximum_image_size_limit(context, kLargestSide);
    if (heif_context_read_from_memory_without_copy(context, bytes.constData(), std::size_t(bytes.size()), nullptr).code
        != heif_error_Ok) {
        return {};
    }
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok) {
        return {};
    }
    return Handle(handle);
}

// Wraps the decoded pixels without copying them; the picture frees them when
// its last copy goes.
QImage wrap(heif_image *image, bool hasAlpha, bool isPremultiplied)
{
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int bytesPerPixel = hasAlpha ? 4 : 3;
    if (!pixels || width <= 0 || height <= 0 || stride < width * bytesPerPixel) {
        heif_image_release(image);
        return {};
    }
    const QImage::Format format = !hasAlpha ? QImage::Format_RGB888
        : isPremultiplied                   ? QImage::Format_RGBA8888_Premultiplied
                                            : QImage::Format_RGBA8888;
    return QImage(pixels, width, height, stride, format, releaseImage, image);
}

// A grid or overlay makes its picture on a canvas of the size its own data
// names; one larger than the size the picture declares is refused before
// libheif allocates it.
bool keepsToItsSize(heif_context *context, const heif_image_handle *handle, const QByteArray &bytes)
{
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(context, &primary).code != heif_error_Ok) {
        return false;
    }
    const HeifCanvas::Declared declared = HeifCanvas::of(bytes, primary);
    switch (declared.kind) {
    case HeifCanvas::Kind::coded: return true;
    case HeifCanvas::Kind::unreadable: return false;
    case HeifCanvas::Kind::derived:
        return declared.canvas.width() <= heif_image_handle_get_ispe_width(handle)
            && declared.canvas.height() <= heif_image_handle_get_ispe_height(handle);
    }
    return false;
}

} // namespace

bool HeifPicture::recognises(const QByteArray &head)
{
    const char *type = heif_get_file_mime_type(reinterpret_cast<const uint8_t *>(head.constData()), int(head.size()));
    // Sequences and AVIF pictures share the container but are not offered.
    return std::strcmp(type, "image/heic") == 0 || std::strcmp(type, "image/heif") == 0;
}

QImage HeifPicture::decode(const QByteArray &bytes, qint64 maxPixels, int longestSide)
{
    const Context context(heif_context_alloc());
    if (!context) {
        return {};
    }
    const Handle handle = primaryImage(context.get(), bytes);
    if (!handle) {
        return {};
    }
    // The size the picture has once turned upright, known before a pixel is
    // decoded.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || qint64(width) * height > maxPixels
        || !keepsToItsSize(context.get(), handle.get(), bytes)) {
        return {};
    }
    // libheif allocates every canvas and tile at the size its own data names;
    // its bound on each side holds them to the picture's longest side (a
    // side at the bound is refused).
    heif_context_set_maximum_image_size_limit(context.get(), std::max(width, height) + 1);
    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const Options options(heif_decoding_options_alloc());
    if (!options) {
        return {};
    }
    // Phones keep ten bits a channel in some pictures; a picture here has eight.
    options->convert_hdr_to_8bit = 1;
    heif_image *image = nullptr;
    if (heif_decode_image(handle.get(), &image, heif_colorspace_RGB,
                          hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
                .code
            != heif_error_Ok
        || !image) {
        return {};
    }
    const QImage picture = wrap(image, hasAlpha, heif_image_handle_is_premultiplied_alpha(handle.get()) != 0);
    if (picture.isNull() || qint64(picture.width()) * picture.height() > maxPixels) {
        return {};
    }
    if (longestSide <= 0 || std::max(picture.width(), picture.height()) <= longestSide) {
        return picture;
    }
    return picture.scaled(longestSide, longestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
