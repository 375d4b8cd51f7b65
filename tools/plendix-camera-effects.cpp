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

#include <cstdio>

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
    effects.background = {};
    effects.autoFaceFraming = true;
    ok &= save(throughProcessor(picture, effects), folder, QStringLiteral("framed"));
    return ok ? 0 : 1;
}
