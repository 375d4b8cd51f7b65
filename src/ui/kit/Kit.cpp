/*
 * Connects the kit to each QML engine it is given and sets up what the whole process shares.
 */
#include "ui/kit/Kit.h"

#include "ui/kit/BundledPictureProvider.h"
#include "ui/kit/FocusVisibility.h"
#include "ui/kit/PlendixFont.h"

#include <QQmlEngine>

void Kit::prepareEngine(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The engine takes ownership of the provider, so each engine gets a new one.
    engine.addImageProvider(BundledPictureProvider::kName, new BundledPictureProvider);
}

void Kit::startUp()
{
    PlendixFont::registerBundledFonts();
    // This has no effect until the application object exists.
    FocusVisibility::shared()->startWatching();
}
