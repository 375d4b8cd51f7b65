/*
 * Takes a picture along the whole path to the avatar string: loading a file, cropping and scaling
 * to a 512 pixel square, JPEG coding, the length limit and the choice of file. The sources are
 * mostly bands of plain colour, so a few sampled pixels tell which part survived and which way up
 * it is. Colours are compared with near() because JPEG is lossy. Tests that load write their files
 * into the fixture's folder, and the last test sends a payload to the service.
 */
#include "settings/AvatarPicker.h"
#include "settings/PictureFile.h"
#include "support/FolderFixture.h"
#include "support/NearColor.h"

#include "service/WorkspacesAPIFixture.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using Failure = AvatarPicker::Failure;

// Undoes the encoding: checks the prefix, cuts it off, decodes the base64 and reads the bytes as
// JPEG, so another image format would fail here. The checks don't stop the caller; after a failed
// decoding it goes on with a null image.
QImage decodedPayload(const QString &payload)
{
    EXPECT_TRUE(payload.startsWith(QLatin1String(AvatarPicker::kPayloadPrefix)));
    const QByteArray jpeg = QByteArray::fromBase64(payload.mid(int(strlen(AvatarPicker::kPayloadPrefix))).toLatin1());
    QImage image;
    EXPECT_TRUE(image.loadFromData(jpeg, "jpeg"));
    return image;
}

// Three bands across the longer side: only the middle one is the centred
// square.
QImage banded(QSize size, int edge)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter painter(&image);
    if (size.width() > size.height()) {
        painter.fillRect(0, 0, edge, size.height(), Qt::red);
        painter.fillRect(size.width() - edge, 0, edge, size.height(), Qt::blue);
    } else {
        painter.fillRect(0, 0, size.width(), edge, Qt::red);
        painter.fillRect(0, size.height() - edge, size.width(), edge, Qt::blue);
    }
    return image;
}

TEST(AvatarPicker, KeepsOnlyTheCentredSquareScaledTo512)
{
    const struct
    {
        QSize size;
        // Half the difference of the two sides, so the outer bands end exactly where the centred
        // square begins: (1000 - 600) / 2 = 200.
        int edge;
    } cases[] = {
        {{1000, 600}, 200}, // cut 200 each side, scaled down
        {{300, 800}, 250}, // cut 250 top and bottom, scaled up
    };
    for (const auto &c : cases) {
        const QImage image = decodedPayload(AvatarPicker::encode(banded(c.size, c.edge)));
        ASSERT_EQ(image.size(), QSize(512, 512)) << c.size.width();
        // Three pixels in from the corners, a misplaced crop shows: 10 source pixels too far left
        // in the 1000 × 600 picture give 10 × 512 / 600, about 8 columns of red.
        for (const QPoint corner : {QPoint(3, 3), QPoint(508, 3), QPoint(3, 508), QPoint(508, 508)}) {
            EXPECT_TRUE(near(image.pixelColor(corner), Qt::green)) << c.size.width() << " at " << corner.x();
        }
    }
}

TEST(AvatarPicker, ASquareIsScaledWithoutCropping)
{
    QImage source(200, 200, QImage::Format_RGB32);
    source.fill(Qt::red);
    // The temporary painter ends with this statement, so the drawing is finished before encode()
    // reads the picture. The seam at column 100 lands at 256, far from both samples.
    QPainter(&source).fillRect(100, 0, 100, 200, Qt::blue);
    const QImage image = decodedPayload(AvatarPicker::encode(source));
    EXPECT_TRUE(near(image.pixelColor(3, 256), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(508, 256), Qt::blue));
}

TEST(AvatarPicker, TransparentPartsTurnWhite)
{
    QImage source(64, 64, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha and JPEG stores no alpha, so merely dropping the
    // channel would give black instead of white.
    source.fill(Qt::transparent);
    EXPECT_TRUE(near(decodedPayload(AvatarPicker::encode(source)).pixelColor(256, 256), Qt::white));
}

// Base64 turns each 3 bytes into 4 characters: 1,049,982 / 3 × 4 = 1,399,976, and the prefix adds
// 23. The length moves in steps of four, so it jumps over 1,400,000 itself. payload() takes filler
// as readily as a JPEG.
TEST(AvatarPicker, ThePayloadLimitIsExactlyOnePointFourMillionCharacters)
{
    // 1,049,982 bytes of JPEG are 1,399,999 characters of payload; one byte
    // more crosses to 1,400,003.
    EXPECT_EQ(AvatarPicker::payload(QByteArray(1'049'982, 'x')).size(), 1'399'999);
    try {
        AvatarPicker::payload(QByteArray(1'049'983, 'x'));
        ADD_FAILURE() << "a payload over the limit was accepted";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::tooLargeEvenWhenScaled);
    }
}

TEST(AvatarPicker, ANullImageIsNotAnImage)
{
    try {
        AvatarPicker::encode(QImage());
        ADD_FAILURE();
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::notAnImage);
    }
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1) is all ones when the bit shifted out is 1 and zero when it is 0, so
            // the polynomial is applied only for a 1, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// A real PNG whose header then claims the given size, with a valid checksum:
// the decoder believes it until it runs out of pixels.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QImage small(2, 2, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "png");
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, and is
    // stored right behind them at 29. It has to be computed after the new size is in place.
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

class AvatarFiles : public FolderFixture
{
protected:
    // Name and format are independent, so a file can carry the wrong suffix. At 640 × 480 the
    // bands of 80 leave a green square of 480 in the middle.
    QString writeImage(const QString &name, const char *format)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(banded({640, 480}, 80).save(path, format));
        return path;
    }
};

TEST_F(AvatarFiles, OnlyReadablePicturesOfTheOfferedTypesWithinTheBoundLoad)
{
    const struct
    {
        const char *name;
        QString path;
        bool loads;
    } cases[] = {
        {"png", writeImage("a.png", "png"), true},
        {"jpeg", writeImage("a.jpg", "jpeg"), true},
        {"tiff", writeImage("a.tif", "tiff"), true},
        {"tiff named like a png", writeImage("scan.png", "tiff"), true},
        {"text named like a picture", write("fake.png", "not a picture at all"), false},
        {"a type not offered", writeImage("a.bmp", "bmp"), false},
        {"a type Qt reads but is not offered", writeImage("a.webp", "webp"), false},
        {"an empty file", write("empty.jpg", {}), false},
        {"a header claiming 50000 × 50000 pixels", write("huge.png", pngClaiming(50'000, 50'000)), false},
        {"a missing file", folder.filePath("nowhere.png"), false},
    };
    // Either branch checks the flag: a load that returns must have been expected to, and one that
    // throws must be an expected refusal of the kind notAnImage, even for the missing file.
    for (const auto &c : cases) {
        try {
            const QImage image = AvatarPicker::load(c.path);
            EXPECT_TRUE(c.loads) << c.name;
            EXPECT_EQ(image.size(), QSize(640, 480)) << c.name;
        } catch (const Failure &failure) {
            EXPECT_FALSE(c.loads) << c.name;
            EXPECT_EQ(failure.kind(), Failure::Kind::notAnImage) << c.name;
        }
    }
}

// What a phone, a retina screenshot and a 48-megapixel camera hand over.
TEST_F(AvatarFiles, PhotosStandUprightKeepTheirPixelsAndDecodeAtAReducedSize)
{
    // Landscape pixels tagged "turn a quarter clockwise to view": red on
    // the left comes up on top.
    const QString tagged = folder.filePath(QStringLiteral("portrait.jpg"));
    QImageWriter writer(tagged, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(banded({640, 480}, 80)));
    const QImage upright = AvatarPicker::load(tagged);
    EXPECT_EQ(upright.size(), QSize(480, 640));
    // The tag leaves the stored pixels alone, so load() has to do the turning. The red band of 80
    // columns becomes the top 80 rows, and row 20 lies in it.
    EXPECT_TRUE(near(upright.pixelColor(240, 20), Qt::red));

    // "@2x" in the name would make Qt read a picture for a denser screen.
    const QImage dense = decodedPayload(AvatarPicker::encode(AvatarPicker::load(writeImage("face@2x.png", "png"))));
    EXPECT_TRUE(near(dense.pixelColor(500, 500), Qt::green)) << "the square is filled, not a quarter of it";

    // 8000 × 4600 colour pixels take 147 MB decoded, above Qt's 128 MB.
    QImage large(8000, 4600, QImage::Format_RGB888);
    large.fill(QColor(30, 160, 90));
    const QString largePath = folder.filePath(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(large.save(largePath, "jpeg", 50));
    large = QImage();
    const QImage reduced = AvatarPicker::load(largePath);
    // The longer side is brought to 4096, a factor of 0.512, and 4600 × 0.512 = 2355.2 is rounded
    // to 2355.
    EXPECT_EQ(reduced.size(), QSize(4096, 2355));
    EXPECT_TRUE(near(decodedPayload(AvatarPicker::encode(reduced)).pixelColor(256, 256), QColor(30, 160, 90)));
}

TEST(AvatarPicker, OffersOnlyTheTypesThisBuildCanRead)
{
    const QList<QByteArray> readable = PictureFile::readableFormats();
    const QList<QByteArray> offered = AvatarPicker::offeredFormats();
    for (const char *format : {"png", "jpeg", "jpg", "tiff", "tif"}) {
        EXPECT_TRUE(offered.contains(format)) << format << ": Qt's image formats are installed";
    }
    for (const char *format : {"png", "jpeg", "jpg", "heic", "heif", "tiff", "tif"}) {
        EXPECT_EQ(offered.contains(format), readable.contains(format)) << format;
        // The character after the suffix is part of the search, since "*.tif" alone would also be
        // found in "*.tiff".
        EXPECT_EQ(AvatarPicker::nameFilter().contains(QStringLiteral("*.") + QLatin1String(format) + u' ')
                      || AvatarPicker::nameFilter().contains(QStringLiteral("*.") + QLatin1String(format) + u')'),
                  readable.contains(format))
            << format;
    }
    EXPECT_TRUE(readable.contains("webp"));
    EXPECT_FALSE(offered.contains("bmp")) << "never more than the four kinds of pictures";
    EXPECT_FALSE(offered.contains("webp"));
    EXPECT_TRUE(AvatarPicker::typeNames().startsWith(QStringLiteral("PNG, JPEG")));
    EXPECT_TRUE(AvatarPicker::typeNames().endsWith(QStringLiteral("TIFF")));
    EXPECT_EQ(AvatarPicker::typeNames().contains(QStringLiteral("HEIC")), readable.contains("heic"));
}

// Plays the file dialog: answers at once with the given path, or with nothing as if the user had
// cancelled.
AvatarPicker::FileChooser choosing(std::optional<QString> path)
{
    return [path]() -> QCoro::Task<std::optional<QString>> {
        // The capture lives in the lambda object, not in the coroutine's frame, so the coroutine
        // returns a copy of its own.
        std::optional<QString> chosen = path;
        co_return chosen;
    };
}

TEST_F(AvatarFiles, PickingGivesThePayloadOrNothingWhenCancelled)
{
    EXPECT_EQ(await(AvatarPicker::pickAndEncode(choosing(std::nullopt))), std::nullopt);
    QCoro::Task<std::optional<QString>> picking = AvatarPicker::pickAndEncode(choosing(writeImage("a.png", "png")));
    EXPECT_FALSE(picking.isReady()) << "the picture is read off the GUI thread, which goes on meanwhile";
    const std::optional<QString> payload = await(std::move(picking));
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(decodedPayload(*payload).size(), QSize(512, 512));
    EXPECT_EQ(awaitError<Failure>(AvatarPicker::pickAndEncode(choosing(write("b.png", "nope")))).kind(),
              Failure::Kind::notAnImage);
}

class AvatarUpload : public WorkspacesAPIFixture
{
};

TEST_F(AvatarUpload, ThePayloadIsWhatTheServiceStoresAsTheAvatar)
{
    const QString payload = AvatarPicker::encode(banded({800, 600}, 100));
    const User user = await(api().setAvatar(payload));
    EXPECT_EQ(user.avatarUrl, payload);
    // The answer alone could merely echo the request, so the service's own record of the user is
    // checked as well.
    EXPECT_EQ(service.workspaceState().user(ada)->avatarUrl, payload);
}

} // namespace
