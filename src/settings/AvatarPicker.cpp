/*
 * Turns a picture file the user chooses into avatar text: a square JPEG in base64 behind a fixed
 * prefix. pickAndEncode drives the work: the chooser yields a path, then a worker thread runs load
 * and encode, and encode passes through square and payload. Trouble with the picture travels as a
 * Failure, while a cancelled choice is an empty result. The dialog filter and load both take their
 * types from offeredFormats, so they accept the same ones.
 */
#include "settings/AvatarPicker.h"
#include "settings/PictureFile.h"

#include <QBuffer>
#include <QColor>
#include <QFileDialog>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QStringList>

#include <QCoroFuture>
#include <QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <variant>

namespace {

// The types the open dialog may offer; a file of any other type is refused
// even when Qt could decode it.
const QList<QByteArray> kWantedFormats {"png", "jpeg", "jpg", "heic", "heif", "tiff", "tif"};

// Runs on a worker thread, so it must not touch widgets. The failure is returned as a value
// because QtConcurrent hands on an exception not derived from QException only as
// QUnhandledException, which would lose its kind.
std::variant<QString, AvatarPicker::Failure> encodeFile(const QString &path)
{
    try {
        return AvatarPicker::encode(AvatarPicker::load(path));
    } catch (const AvatarPicker::Failure &failure) {
        return failure;
    }
}

} // namespace

QList<QByteArray> AvatarPicker::offeredFormats()
{
    const QList<QByteArray> readable = PictureFile::readableFormats();
    QList<QByteArray> offered;
    for (const QByteArray &format : kWantedFormats) {
        // What this Qt installation cannot read is left out; the order stays that of
        // kWantedFormats.
        if (readable.contains(format)) {
            offered.append(format);
        }
    }
    return offered;
}

QString AvatarPicker::typeNames()
{
    // One name for each kind of picture, whatever its spellings.
    QStringList names;
    for (const QByteArray &format : offeredFormats()) {
        // "jpeg" and "jpg" both become JPEG, and the test below keeps the second from being listed
        // again.
        const QString name = format == "jpg" ? QStringLiteral("JPEG")
            : format == "tif"                ? QStringLiteral("TIFF")
            : format == "heif"               ? QStringLiteral("HEIC")
                                             : QString::fromLatin1(format).toUpper();
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    return names.join(QStringLiteral(", "));
}

QString AvatarPicker::nameFilter()
{
    QStringList patterns;
    for (const QByteArray &format : offeredFormats()) {
        // With png and jpeg readable the filter becomes "Images (*.png *.jpeg)".
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    }
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

const char *AvatarPicker::Failure::what() const noexcept
{
    return m_kind == Kind::notAnImage ? "not an image" : "too large even when scaled";
}

QCoro::Task<std::optional<QString>> AvatarPicker::openPanel()
{
    // The dialog has no parent and deletes itself on closing; the QPointer then turns null instead
    // of dangling.
    QPointer<QFileDialog> dialog = new QFileDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(nameFilter());
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use as avatar"));
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The pointer is tested first, since the dialog may be gone by the time the coroutine resumes.
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        co_return std::nullopt;
    }
    co_return dialog->selectedFiles().constFirst();
}

QCoro::Task<std::optional<QString>> AvatarPicker::pickAndEncode(FileChooser chooser)
{
    const std::optional<QString> path = co_await chooser();
    if (!path) {
        co_return std::nullopt;
    }
    // A large photo takes long enough to decode to freeze every window.
    QFuture<std::variant<QString, Failure>> encoding = QtConcurrent::run(&encodeFile, *path);
    const std::variant<QString, Failure> encoded = co_await encoding;
    if (const auto *failure = std::get_if<Failure>(&encoded)) {
        // Thrown again on the awaiting side, so the caller catches the same Failure that the
        // worker caught.
        throw *failure;
    }
    co_return std::get<QString>(encoded);
}

QImage AvatarPicker::load(const QString &path)
{
    QImage image = PictureFile::read(path, offeredFormats(), {kMaxSourcePixels, kLongestDecodedSide});
    if (image.isNull()) {
        throw Failure(Failure::Kind::notAnImage);
    }
    return image;
}

QString AvatarPicker::encode(const QImage &image)
{
    const QImage squared = square(image, kSide);
    if (squared.isNull()) {
        throw Failure(Failure::Kind::notAnImage);
    }
    QByteArray jpeg;
    // The buffer writes straight into jpeg, which therefore has to outlive it.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(squared) || jpeg.isEmpty()) {
        throw Failure(Failure::Kind::notAnImage);
    }
    return payload(jpeg);
}

QImage AvatarPicker::square(const QImage &image, int side)
{
    if (image.isNull() || side <= 0) {
        return {};
    }
    const qreal width = image.width();
    const qreal height = image.height();
    const qreal shorter = std::min(width, height);
    // The largest centred square: a 400 x 300 picture gives a side of 300 starting at (50, 0), and
    // 401 x 300 starts at 50.5, a fraction the transform below preserves.
    const QRectF source((width - shorter) / 2, (height - shorter) / 2, shorter, shorter);
    QImage squared(side, side, QImage::Format_RGB32);
    if (squared.isNull()) {
        return {};
    }
    // JPEG keeps no alpha: transparent parts of the source show on white.
    squared.fill(Qt::white);
    // Placed by transform rather than by a source rectangle, which the
    // painter would round to whole pixels.
    QPainter painter(&squared);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The painter applies these in reverse: a point is shifted first, then scaled. For 400 x 300
    // and a side of 100, x = 50 lands on 0 and x = 350 on 100; whatever falls outside is clipped.
    painter.scale(side / shorter, side / shorter);
    painter.translate(-source.topLeft());
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return squared;
}

QString AvatarPicker::payload(const QByteArray &jpeg)
{
    QString text = QString::fromLatin1(kPayloadPrefix) + QString::fromLatin1(jpeg.toBase64());
    // The limit covers the whole text, prefix included; exactly the limit still passes. Base64
    // makes 4 characters of every 3 bytes, so 30,000 bytes of JPEG already take 40,000.
    if (text.size() > kPayloadLimit) {
        throw Failure(Failure::Kind::tooLargeEvenWhenScaled);
    }
    return text;
}
