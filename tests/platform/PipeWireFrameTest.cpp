/*
 * Checks how a PipeWire buffer becomes a QImage, using buffers built in plain memory, so no
 * PipeWire server is involved. Each test builds a one-plane buffer filled with a single colour,
 * passes it to the conversion with a layout and a size, and looks at the optional image that comes
 * back. Readable buffers must give the right colour in an image that outlives the buffer's
 * contents. Buffers whose description and memory disagree must give no image.
 */
#include "platform/capture/PipeWireFrame.h"

#include <QColor>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A buffer of one plane as a producer hands it over: the picture at an
// offset into the memory, its rows a stride apart.
struct SyntheticBuffer
{
    std::vector<uint8_t> memory;
    spa_chunk chunk {};
    spa_data data {};
    spa_buffer buffer {};

    // The structs point at one another and into the vector, so a buffer is altered in place: a
    // copy's pointers would still lead to the original, and resizing the memory would leave the
    // data pointer stale. Bytes outside the picture stay zero, so a read from the offset or the
    // row padding shows up as black.
    SyntheticBuffer(QSize size, int stride, uint32_t offset, std::array<uint8_t, 4> pixel)
        : memory(offset + size_t(stride) * size_t(size.height()), 0)
    {
        for (int row = 0; row < size.height(); ++row) {
            for (int column = 0; column < size.width(); ++column) {
                std::copy(pixel.begin(), pixel.end(), memory.begin() + offset + row * stride + column * 4);
            }
        }
        chunk = spa_chunk {.offset = offset, .size = uint32_t(memory.size() - offset), .stride = stride, .flags = 0};
        data = spa_data {.type = SPA_DATA_MemPtr,
                         .flags = SPA_DATA_FLAG_READABLE,
                         .fd = -1,
                         .mapoffset = 0,
                         .maxsize = uint32_t(memory.size()),
                         .data = memory.data(),
                         .chunk = &chunk};
        buffer = spa_buffer {.n_metas = 0, .n_datas = 1, .metas = nullptr, .datas = &data};
    }
};

const QSize kSize(5, 3);
// Three different channel values, so that swapped red and blue cannot pass for the right colour.
const QColor kOrange(0xf0, 0x80, 0x10);

// Each layout's bytes for the same orange, read back as that orange.
TEST(PipeWireFrame, eachLayoutReadsAsTheSameColourWithPaddedRowsAndAnOffset)
{
    struct Case
    {
        spa_video_format format;
        std::array<uint8_t, 4> bytes;
    };
    const Case cases[] = {
        {SPA_VIDEO_FORMAT_BGRx, {0x10, 0x80, 0xf0, 0x00}},
        {SPA_VIDEO_FORMAT_BGRA, {0x10, 0x80, 0xf0, 0xff}},
        {SPA_VIDEO_FORMAT_RGBx, {0xf0, 0x80, 0x10, 0x00}},
        {SPA_VIDEO_FORMAT_RGBA, {0xf0, 0x80, 0x10, 0xff}},
    };
    for (const Case &layout : cases) {
        SCOPED_TRACE(int(layout.format));
        // A row takes 5 * 4 = 20 bytes and the stride is 32, so the memory is 64 + 3 * 32 = 160
        // bytes.
        SyntheticBuffer buffer(kSize, kSize.width() * 4 + 12, 64, layout.bytes);
        const std::optional<QImage> image = PipeWireFrame::toImage(buffer.buffer, layout.format, kSize);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), kSize);
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        EXPECT_EQ(image->pixelColor(0, 0), kOrange);
        // The last pixel lies at 64 + 2 * 32 + 4 * 4 = 144. With rows taken as packed, the read
        // would land at 120, in the padding of the middle row.
        EXPECT_EQ(image->pixelColor(4, 2), kOrange);
    }
}

TEST(PipeWireFrame, theImageOwnsItsPixels)
{
    SyntheticBuffer buffer(kSize, kSize.width() * 4, 0, {0x10, 0x80, 0xf0, 0x00});
    const std::optional<QImage> image = PipeWireFrame::toImage(buffer.buffer, SPA_VIDEO_FORMAT_BGRx, kSize);
    // Wiped before the pixel is read: an image that merely wrapped the buffer's memory would now
    // be black.
    std::fill(buffer.memory.begin(), buffer.memory.end(), 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(2, 1), kOrange);
}

TEST(PipeWireFrame, aStrideOfZeroMeansPackedRows)
{
    SyntheticBuffer buffer(kSize, kSize.width() * 4, 0, {0x10, 0x80, 0xf0, 0x00});
    buffer.chunk.stride = 0;
    EXPECT_TRUE(PipeWireFrame::toImage(buffer.buffer, SPA_VIDEO_FORMAT_BGRx, kSize));
}

// Buffers that hold no whole picture give none, never a read outside them.
TEST(PipeWireFrame, buffersWithoutAWholePictureGiveNone)
{
    struct Case
    {
        const char *name;
        std::function<void(SyntheticBuffer &)> spoil;
        spa_video_format format = SPA_VIDEO_FORMAT_BGRx;
        QSize size = kSize;
    };
    // Each case starts from a stride of 28 and an offset of 32, which makes 116 bytes of memory
    // and a chunk of 84. The last row needs no padding, so the picture takes 2 * 28 + 20 = 76
    // bytes and a chunk of 75 is one too few. Four rows would take 3 * 28 + 20 = 104, more than
    // the chunk holds.
    const Case cases[] = {
        {"corrupted", [](SyntheticBuffer &b) { b.chunk.flags = SPA_CHUNK_FLAG_CORRUPTED; }},
        {"empty chunk", [](SyntheticBuffer &b) { b.chunk.size = 0; }},
        {"chunk one byte short of the last row",
         [](SyntheticBuffer &b) { b.chunk.size = b.chunk.stride * (kSize.height() - 1) + kSize.width() * 4 - 1; }},
        {"stride shorter than a row", [](SyntheticBuffer &b) { b.chunk.stride = kSize.width() * 4 - 4; }},
        {"negative stride", [](SyntheticBuffer &b) { b.chunk.stride = -kSize.width() * 4; }},
        {"offset past the picture", [](SyntheticBuffer &b) { b.chunk.offset = b.data.maxsize - 8; }},
        {"memory not mapped", [](SyntheticBuffer &b) { b.data.data = nullptr; }},
        {"no planes", [](SyntheticBuffer &b) { b.buffer.n_datas = 0; }},
        {"no memory size", [](SyntheticBuffer &b) { b.data.maxsize = 0; }},
        {"a layout not asked for", [](SyntheticBuffer &) {}, SPA_VIDEO_FORMAT_xRGB},
        {"no negotiated size", [](SyntheticBuffer &) {}, SPA_VIDEO_FORMAT_BGRx, QSize()},
        {"larger than the memory", [](SyntheticBuffer &) {}, SPA_VIDEO_FORMAT_BGRx, QSize(5, 4)},
    };
    for (const Case &spoilt : cases) {
        SCOPED_TRACE(spoilt.name);
        SyntheticBuffer buffer(kSize, kSize.width() * 4 + 8, 32, {0x10, 0x80, 0xf0, 0x00});
        spoilt.spoil(buffer);
        EXPECT_EQ(PipeWireFrame::toImage(buffer.buffer, spoilt.format, spoilt.size), std::nullopt);
    }
}

} // namespace
