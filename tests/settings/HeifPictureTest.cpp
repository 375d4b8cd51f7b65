/*
 * Exercises HEIC decoding, mostly on bytes in memory and then through AvatarPicker and PictureFile
 * on files. HeifSample makes nearly all the pictures on the spot, and their colours make a turn or
 * a wrong reduction show in single pixels. decode() answers a refusal with a null image, while the
 * picker turns it into a Failure. The two numbers given to decode() are the most pixels allowed
 * and the longest side of the result, where 0 leaves the size alone.
 */
#include "settings/HeifPicture.h"
#include "settings/AvatarPicker.h"
#include "settings/HeifSample.h"
#include "settings/PictureFile.h"
#include "support/FolderFixture.h"
#include "support/NearColor.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Failure = AvatarPicker::Failure;

// Red on the left, green in the middle, blue on the right.
QImage banded(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 4, size.height(), Qt::red);
    painter.fillRect(size.width() * 3 / 4, 0, size.width() / 4, size.height(), Qt::blue);
    return image;
}

TEST(HeifPicture, DecodesThePrimaryPictureUprightWithItsAlpha)
{
    const QImage turned
        = HeifPicture::decode(HeifSample::encode(banded({128, 96}), HeifSample::Turn::quarterClockwise), 1'000'000, 0);
    // The 32 red columns at the left become the top 32 rows, and the 32 blue ones rows 96 to 127,
    // which the samples at 8 and 120 hit.
    ASSERT_EQ(turned.size(), QSize(96, 128)) << "turned a quarter clockwise to view";
    EXPECT_TRUE(near(turned.pixelColor(48, 8), Qt::red)) << "the left comes up on top";
    EXPECT_TRUE(near(turned.pixelColor(48, 120), Qt::blue));

    QImage clear(64, 64, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QPainter(&clear).fillRect(0, 0, 32, 64, QColor(200, 40, 40));
    const QImage withAlpha = HeifPicture::decode(HeifSample::encode(clear), 1'000'000, 0);
    ASSERT_TRUE(withAlpha.hasAlphaChannel());
    // Lossy coding may shift the alpha a little, so the limits leave room below 255 and above 0.
    // Both samples lie 24 pixels from the edge at column 32.
    EXPECT_GT(withAlpha.pixelColor(8, 32).alpha(), 230);
    EXPECT_LT(withAlpha.pixelColor(56, 32).alpha(), 25);
}

TEST(HeifPicture, LargePicturesAreReducedAndTooManyPixelsAreRefused)
{
    const QByteArray wide = HeifSample::encode(banded({1200, 200}));
    const QImage reduced = HeifPicture::decode(wide, 1'000'000, 600);
    // Half the width gives half the height, and the red quarter shrinks from 300 columns to 150,
    // so column 20 is still red.
    EXPECT_EQ(reduced.size(), QSize(600, 100));
    EXPECT_TRUE(near(reduced.pixelColor(20, 50), Qt::red));
    EXPECT_EQ(HeifPicture::decode(wide, 1'000'000, 2000).size(), QSize(1200, 200)) << "never enlarged";
    EXPECT_TRUE(HeifPicture::decode(wide, 1200 * 200 - 1, 0).isNull()) << "one pixel over the bound";
}

TEST(HeifPicture, DamagedOrForeignBytesGiveNoPicture)
{
    const QByteArray whole = HeifSample::encode(banded({128, 96}));
    // The first kHeadBytes are enough to be recognised, so the cuts below that keep them have to
    // fail in decoding, not for want of a known header.
    ASSERT_TRUE(HeifPicture::recognises(whole.left(HeifPicture::kHeadBytes)));
    for (const qsizetype length :
         {qsizetype(0), qsizetype(12), qsizetype(HeifPicture::kHeadBytes), whole.size() / 2, whole.size() - 16}) {
        EXPECT_TRUE(HeifPicture::decode(whole.left(length), 1'000'000, 0).isNull()) << length << " bytes";
    }
    QByteArray scrambled = whole;
    for (qsizetype i = whole.size() / 2; i < whole.size(); i += 7) {
        scrambled[i] = char(~scrambled[i]);
    }
    // Damaged coded pixels may still decode to something; what matters is
    // that the call returns.
    HeifPicture::decode(scrambled, 1'000'000, 0);

    // Found by the fuzzer: a grid whose canvas (28004 × 24948) dwarfs the
    // 24 × 16 picture the file declares; decoding it once filled gigabytes.
    QFile grid(QStringLiteral(PLENDIX_SETTINGS_TEST_DATA "/oversized-grid.heic"));
    ASSERT_TRUE(grid.open(QIODevice::ReadOnly));
    // The canvas holds about 699 million pixels against a limit of 64 million, but the declared 24
    // × 16 is only 384; a check of the declared size alone would let it through.
    EXPECT_TRUE(HeifPicture::decode(grid.readAll(), 64'000'000, 0).isNull());

    EXPECT_FALSE(HeifPicture::recognises("\x89PNG\r\n\x1a\n and more"));
    // The length is given because the text begins with a zero byte, where QByteArray would
    // otherwise stop: 4 + 8 + 4 + 8 = 24.
    EXPECT_FALSE(HeifPicture::recognises(QByteArray("\0\0\0\x18"
                                                    "ftypavif\0\0\0\0avifmif1",
                                                    24)))
        << "AVIF shares the container";
}

// A grid's canvas is allocated at the size its own data names. A camera
// names the size the file declares; a canvas beyond it (tiles that exceed
// the declared size) is refused before anything is decoded, even when its
// pixels would pass the limit.
TEST(HeifPicture, AGridWhoseCanvasExceedsTheDeclaredSizeIsRefused)
{
    const QImage tile = banded({64, 64});
    // 512 × 512 is 262,144 pixels, below the limit of 1,000,000, so only the comparison with the
    // declared size can refuse that case; 4096 × 4096 breaks both rules.
    const struct
    {
        const char *name;
        QSize canvas;
        QSize declared;
        QSize decoded; // empty: refused
    } cases[] = {
        {"a camera's grid", {64, 48}, {64, 48}, {64, 48}},
        {"wider than declared", {64, 64}, {32, 64}, {}},
        {"taller than declared", {64, 64}, {64, 16}, {}},
        {"the tiles exceed the declared size", {512, 512}, {16, 24}, {}},
        {"a canvas of many megapixels", {4096, 4096}, {16, 24}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = HeifPicture::decode(HeifSample::grid(tile, c.canvas, c.declared), 1'000'000, 0);
        // A QSize made from {} is -1 × -1, which counts as empty.
        if (c.decoded.isEmpty()) {
            EXPECT_TRUE(picture.isNull()) << picture.width() << "x" << picture.height();
        } else {
            EXPECT_EQ(picture.size(), c.decoded);
        }
    }
}

class HeifFiles : public FolderFixture
{
};

TEST_F(HeifFiles, TheAvatarPickerOffersAndReadsHeic)
{
    EXPECT_TRUE(AvatarPicker::offeredFormats().contains("heic"));
    EXPECT_TRUE(AvatarPicker::offeredFormats().contains("heif"));
    EXPECT_TRUE(AvatarPicker::nameFilter().contains(QStringLiteral("*.heic *.heif")));
    EXPECT_EQ(AvatarPicker::typeNames(), QStringLiteral("PNG, JPEG, HEIC, TIFF"));

    const QByteArray photo = HeifSample::encode(banded({640, 480}), HeifSample::Turn::quarterClockwise);
    // Capitals in the suffix must not matter, and "@2x" must not give the picture a pixel ratio of
    // 2.
    const QImage upright = AvatarPicker::load(write(QStringLiteral("IMG_0001@2x.HEIC"), photo));
    EXPECT_EQ(upright.size(), QSize(480, 640));
    EXPECT_EQ(upright.devicePixelRatio(), 1.0);
    EXPECT_TRUE(near(upright.pixelColor(240, 40), Qt::red));
    EXPECT_EQ(AvatarPicker::load(write(QStringLiteral("named.png"), photo)).size(), QSize(480, 640))
        << "the content decides, not the name";

    for (const QByteArray &bad : {photo.left(photo.size() / 3), photo.left(HeifPicture::kHeadBytes)}) {
        try {
            AvatarPicker::load(write(QStringLiteral("cut.heic"), bad));
            ADD_FAILURE() << "a cut HEIC loaded at " << bad.size() << " bytes";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), Failure::Kind::notAnImage);
        }
    }
}

TEST_F(HeifFiles, OnlyAcceptedFormatsAreRead)
{
    const QString path = write(QStringLiteral("photo.heic"), HeifSample::encode(banded({64, 48})));
    EXPECT_EQ(PictureFile::read(path, {"heic"}, {1'000'000, 0}).size(), QSize(64, 48));
    // The bytes are the same HEIC picture as above, yet with heic missing from the list the answer
    // is a null image, not an exception.
    EXPECT_TRUE(PictureFile::read(path, {"png", "jpeg"}, {1'000'000, 0}).isNull());
}

} // namespace
