/*
 * Finds symbols by their bare file name in the resource folder and recolours the SVG text before
 * handing it out. Each request reads its file anew; the only state kept is the set of unknown
 * names already logged.
 */
#include "ui/kit/SymbolCatalog.h"

#include "foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

QString pathOf(const QString &name)
{
    return SymbolCatalog::folder + QLatin1Char('/') + name + QStringLiteral(".svg");
}

void reportUnknownOnce(const QString &name)
{
    static QSet<QString> reported;
    if (!reported.contains(name)) {
        reported.insert(name);
        Log::write(Log::Category::app, QStringLiteral("no symbol named \"%1\"").arg(name));
    }
}

} // namespace

QStringList SymbolCatalog::names()
{
    QStringList names = QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (QString &name : names) {
        // Cuts the four characters of the suffix, so "xmark.svg" becomes "xmark".
        name.chop(4);
    }
    return names;
}

bool SymbolCatalog::contains(const QString &name)
{
    // A slash would let a name reach into another folder, and an empty name would ask for a file
    // called ".svg".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(pathOf(name));
}

QByteArray SymbolCatalog::svg(const QString &name, const QColor &tint)
{
    if (!contains(name)) {
        reportUnknownOnce(name);
        return {};
    }
    QFile file(pathOf(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The icons draw in "currentColor"; the tint takes its place, with its
    // opacity carried by the stroke and fill opacities of the root element.
    QByteArray svg = file.readAll();
    svg.replace("currentColor", tint.name(QColor::HexRgb).toLatin1());
    // HexRgb has no alpha, so it travels separately: an alpha of 128 out of 255 is written as
    // "0.502".
    const QByteArray opacity = QByteArray::number(tint.alphaF(), 'f', 3);
    svg.replace("<svg", "<svg stroke-opacity=\"" + opacity + "\" fill-opacity=\"" + opacity + "\"");
    return svg;
}
