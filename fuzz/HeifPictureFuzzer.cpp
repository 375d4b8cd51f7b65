// HEIC and HEIF pictures as a damaged or hostile file meets the reader:
// libheif's parsing of the boxes and the HEVC decoder behind it, with our
// bounds around them. A picture that decodes stays within them. Debian's
// libheif and libde265 are not instrumented: the fuzzer steers by our side
// alone, and finds their faults by crashes and by the time and memory they
// take.
#include "FuzzCheck.h"

#include "settings/HeifPicture.h"

#include <algorithm>
#include <numeric>

namespace {

// Small bounds keep each run short and reach the reduction step often.
constexpr qint64 kMaxPixels = 4'000'000;
constexpr int kLongestSide = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    HeifPicture::recognises(bytes.left(HeifPicture::kHeadBytes));
    const QImage picture = HeifPicture::decode(bytes, kMaxPixels, kLongestSide);
    if (!picture.isNull()) {
        FUZZ_CHECK(picture.width() > 0 && picture.height() > 0);
        FUZZ_CHECK(std::max(picture.width(), picture.height()) <= kLongestSide);
        FUZZ_CHECK(picture.format() == QImage::Format_RGB888 || picture.format() == QImage::Format_RGBA8888
                   || picture.format() == QImage::Format_RGBA8888_Premultiplied);
        // Every pixel can be read here, where the sanitizer watches.
        const int rowBytes = picture.width() * picture.depth() / 8;
        unsigned sum = 0;
        for (int y = 0; y < picture.height(); ++y) {
            const uchar *row = picture.constScanLine(y);
            sum = std::accumulate(row, row + rowBytes, sum);
        }
        FUZZ_CHECK(sum <= unsigned(picture.height()) * unsigned(rowBytes) * 255u);
    }
    return 0;
}
