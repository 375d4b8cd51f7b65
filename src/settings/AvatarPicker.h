#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

// Turns a picture into the avatar payload the service accepts: the centred
// square of the source as a 512 × 512 JPEG, written as a base64 data URL of
// at most 1,400,000 characters. The settings' profile card and the call's
// bubble photo share it. It never talks to the service.
namespace AvatarPicker {

inline constexpr int kSide = 512;
inline constexpr int kJpegQuality = 85;
inline constexpr qsizetype kPayloadLimit = 1'400'000;
inline constexpr char kPayloadPrefix[] = "data:image/jpeg;base64,";
// A picture is decoded only when its pixels fit in this many, whatever the
// file claims; an avatar needs far fewer.
inline constexpr qint64 kMaxSourcePixels = 64'000'000;
// Larger pictures are decoded at a reduced size with at most this many pixels
// on their longer side: Qt refuses to allocate a whole 48-megapixel photo.
inline constexpr int kLongestDecodedSide = 4096;

class Failure : public std::exception
{
public:
    enum class Kind { notAnImage, tooLargeEvenWhenScaled };

    explicit Failure(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;
    bool operator==(const Failure &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// Asks the user for one picture file; none when they cancel.
using FileChooser = std::function<QCoro::Task<std::optional<QString>>()>;

// Of PNG, JPEG, HEIC and TIFF, the types this build can decode (lower-case
// format names, as QImageReader names them).
QList<QByteArray> offeredFormats();
// The open dialog's filter for those types: "Images (*.png *.jpg …)".
QString nameFilter();
// Those types as people name them: "PNG, JPEG".
QString typeNames();

// The desktop's open dialog, offering the types of offeredFormats().
QCoro::Task<std::optional<QString>> openPanel();

// The payload of the chosen file, read and encoded off the GUI thread; none
// when the user cancels. Fails with notAnImage when the file holds no
// readable picture of an offered type.
QCoro::Task<std::optional<QString>> pickAndEncode(FileChooser chooser = openPanel);

// Reads a picture file of an offered type, refusing any whose pixels would
// not fit the bound before they are decoded; upright by its orientation tag,
// at a reduced size when it is large, and at its own pixels whatever its
// name says of screen density ("@2x").
QImage load(const QString &path);
QString encode(const QImage &image);
// The largest centred square of the image, scaled to side × side; the offset
// of an odd excess stays half a pixel. Transparent areas turn white.
QImage square(const QImage &image, int side);
// The data URL of JPEG bytes, or tooLargeEvenWhenScaled past the limit.
QString payload(const QByteArray &jpeg);

} // namespace AvatarPicker
