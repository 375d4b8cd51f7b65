// plendix-camera-effects IMAGE OUTDIR: writes the picture through every
// colour grade, the blur, every preset background and face framing, as PNGs
// in OUTDIR, so a person can look at what the camera effects do.
#include "effects/BackgroundLibrary.h"
#include "effects/CameraEffectProcessor.h"
#include "effects/CameraFilters.h"
#include "workspace/CameraFilter.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

bool save(const QImage &picture, const QDir &folder, const QString &name)
{
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (picture.isNull() || !picture.save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QImage throughProcessor(const QImage &picture, const CameraEffectsPreferences &effects, const QImage &backdrop = {})
{
    CameraEffectProcessor processor(EffectModels::bundled());
    processor.update(effects);
    processor.setBackgroundImage(backdrop);
    return processor.process(picture);
}

// The blur on a 30 fps camera after the person has moved sideways briskly
// (a fiftieth of the width a frame) for a fifth of a second: where the mask
// carried between the model's runs lags the person, it shows.
QImage blurredWhileMoving(const QImage &picture)
{
    auto now = std::make_shared<double>(0);
    CameraEffectProcessor processor(EffectModels::bundled(), [now] { return *now; });
    CameraEffectsPreferences effects;
    effects.background = BackgroundEffect::blur();
    processor.update(effects);
    const int step = std::max(1, picture.width() / 50);
    QImage frame(picture.size(), picture.format());
    QImage blurred;
    for (int index = 0; index < 6; ++index) {
        frame.fill(picture.pixel(0, 0));
        QPainter(&frame).drawImage(index * step, 0, picture);
        blurred = processor.process(frame).copy();
        *now += 1.0 / 30;
    }
    return blurred;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: plendix-camera-effects IMAGE OUTDIR\n");
        return 2;
    }
    const QImage picture = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) {
        std::fprintf(stderr, "could not read the picture %s\n", argv[1]);
        return 1;
    }
    QDir folder(QString::fromLocal8Bit(argv[2]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "could not make the folder %s\n", argv[2]);
        return 1;
    }
    bool ok = save(picture, folder, QStringLiteral("original"));
    for (const CameraFilter filter : CameraFilters::all) {
        QImage graded;
        // One second in, so the animated grades show a moment of their cycle.
        CameraFilters::apply(CameraFilters::grade(filter, 1.0), picture, graded);
        ok &= save(graded, folder, QStringLiteral("grade-") + CameraFilters::rawValue(filter));
    }

    CameraEffectsPreferences effects;
    effects.background = BackgroundEffect::blur();
    // The same picture back means the person could not be found.
    const QImage blurred = throughProcessor(picture, effects);
    ok &= blurred.cacheKey() != picture.cacheKey() && save(blurred, folder, QStringLiteral("blur"));
    for (const BackgroundLibrary::Preset &preset : BackgroundLibrary::presets()) {
        const QImage backdrop = BackgroundLibrary::presetImage(preset.id);
        ok &= save(backdrop, folder, QStringLiteral("preset-") + preset.id);
        effects.background = BackgroundEffect::image(preset.id);
        ok &= save(throughProcessor(picture, effects, backdrop), folder, QStringLiteral("background-") + preset.id);
    }
    ok &= save(blurredWhileMoving(picture), folder, QStringLiteral("blur-moving"));
    effects.background = {};
    effects.autoFaceFraming = true;
    ok &= save(throughProcessor(picture, effects), folder, QStringLiteral("framed"));
    return ok ? 0 : 1;
}
