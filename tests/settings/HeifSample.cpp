/*
 * Builds HEIC files in memory in two ways. encode() hands a picture to libheif and collects what
 * it writes. grid() encodes its tile that way, lifts the decoder configuration and the coded bytes
 * out of the result and wraps them in boxes put together by hand, which lets the canvas and the
 * declared size disagree. The small helpers nest: numbers go into bodies, bodies into boxes, and
 * each box puts its own length in front.
 */
#include "settings/HeifSample.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Makes a C release function part of the deleter's type, so the smart pointer needs no stored
// function; unique_ptr skips the call when it holds null.
template<auto release> struct Releaser
{
    template<typename T> void operator()(T *object) const { release(object); }
};

using Context = std::unique_ptr<heif_context, Releaser<heif_context_free>>;
using Encoder = std::unique_ptr<heif_encoder, Releaser<heif_encoder_release>>;
using Image = std::unique_ptr<heif_image, Releaser<heif_image_release>>;
using Options = std::unique_ptr<heif_encoding_options, Releaser<heif_encoding_options_free>>;

// Called by heif_context_write with the pointer that was passed to it, which has to be a
// QByteArray. Appending keeps the earlier data should the output come in pieces.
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
    // Row by row, since the two sides may pad rows differently: 5 pixels of RGB888 are 15 bytes,
    // which Qt rounds up to 16.
    for (int y = 0; y < pixels.height(); ++y) {
        std::memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), size_t(pixels.bytesPerLine()));
    }
    return image;
}

// Most significant byte first, as the format wants: 0x4400 gives 44 00. Higher bits of a larger
// value are dropped.
QByteArray u16(unsigned value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8 & 0xFF));
    bytes.append(char(value & 0xFF));
    return bytes;
}

QByteArray u32(quint32 value)
{
    return u16(value >> 16) + u16(value & 0xFFFF);
}

QByteArray box(const char *type, const QByteArray &body)
{
    // The length counts the 8 bytes of header too: a body of 4 bytes gives 12.
    return u32(quint32(8 + body.size())) + QByteArray(type, 4) + body;
}

QByteArray fullBox(const char *type, const QByteArray &body, char version = 0)
{
    return box(type, QByteArray(1, version) + QByteArray(3, '\0') + body);
}

QByteArray itemInfo(unsigned id, const char *type)
{
    return fullBox("infe", u16(id) + u16(0) + QByteArray(type, 4) + QByteArray(1, '\0'), 2);
}

// The body of the first box of that type, searched for by name: enough for
// the one-picture files libheif writes.
QByteArray boxNamed(const QByteArray &file, const char *type)
{
    const qsizetype at = file.indexOf(QByteArray(type, 4));
    // Covers both a name that is not found (-1) and one with no room for a length before it.
    if (at < 4) {
        return {};
    }
    // Through quint8 first, because a signed char of 0x80 or more would fill the upper bits with
    // ones.
    const quint32 size = quint32(quint8(file[at - 4])) << 24 | quint32(quint8(file[at - 3])) << 16
        | quint32(quint8(file[at - 2])) << 8 | quint32(quint8(file[at - 1]));
    return file.mid(at + 4, qsizetype(size) - 8);
}

QByteArray spatialExtent(QSize size)
{
    return fullBox("ispe", u32(quint32(size.width())) + u32(quint32(size.height())));
}

} // namespace

QByteArray HeifSample::grid(const QImage &tile, QSize canvas, QSize declared)
{
    const QByteArray coded = encode(tile);
    const QByteArray configuration = box("hvcC", boxNamed(coded, "hvcC"));
    const QByteArray tileData = boxNamed(coded, "mdat");
    // Version 0, 16-bit sizes, one row and one column.
    const QByteArray gridData = QByteArray(4, '\0') + u16(unsigned(canvas.width())) + u16(unsigned(canvas.height()));
    const QByteArray fileType = box("ftyp", QByteArray("heic") + u32(0) + QByteArray("mif1heic"));
    const auto meta = [&](quint32 tileOffset) {
        const QByteArray items = u16(2) + itemInfo(1, "hvc1") + itemInfo(2, "grid");
        // The order fixes the numbers used below, which count from 1: configuration, the tile's
        // size, the declared size. In the associations, 0x81 is property 1 with the bit that marks
        // it essential.
        const QByteArray properties = box("ipco", configuration + spatialExtent(tile.size()) + spatialExtent(declared));
        // Item 1 (the tile) has properties 1 and 2, item 2 (the grid) property 3.
        const QByteArray associations
            = fullBox("ipma", u32(2) + u16(1) + QByteArray("\x02\x81\x02", 3) + u16(2) + QByteArray("\x01\x03", 2));
        // Version 1: 32-bit offsets and lengths; the tile in the file, the grid
        // in the meta box's own data.
        const QByteArray locations = fullBox("iloc",
                                             u16(0x4400) + u16(2) + u16(1) + u16(0) + u16(0) + u16(1) + u32(tileOffset)
                                                 + u32(quint32(tileData.size())) + u16(2) + u16(1) + u16(0) + u16(1)
                                                 + u32(0) + u32(quint32(gridData.size())),
                                             1);
        // pitm names the grid as the primary picture, and dimg says that item 2 is made from item
        // 1.
        return fullBox("meta",
                       fullBox("hdlr", u32(0) + QByteArray("pict") + QByteArray(13, '\0')) + fullBox("pitm", u16(2))
                           + fullBox("iinf", items) + fullBox("iref", box("dimg", u16(2) + u16(1) + u16(1)))
                           + box("iprp", properties + associations) + locations + box("idat", gridData));
    };
    // The tile's offset depends on the length of the meta box, which itself contains that offset.
    // Since it takes 32 bits whatever its value, meta(0) already has the final length; the 8 skips
    // the header of mdat.
    const qsizetype tileOffset = fileType.size() + meta(0).size() + 8;
    return fileType + meta(quint32(tileOffset)) + box("mdat", tileData);
}

QByteArray HeifSample::encode(const QImage &picture, Turn turn)
{
    const Context context(heif_context_alloc());
    heif_encoder *found = nullptr;
    // Only records the failure; a null encoder is caught below, before it is used.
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
    // Writing is tried only after the coding worked. After a failure the bytes returned may be
    // empty or incomplete, but the test has failed by then.
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), nullptr).code
            != heif_error_Ok
        || heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok) {
        ADD_FAILURE() << "libheif could not write the picture";
    }
    return bytes;
}
