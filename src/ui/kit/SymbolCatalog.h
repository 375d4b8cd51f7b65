#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

// The symbols the views name ("xmark", "chevron.left", …), each a bundled
// SVG drawn with round strokes in the colour the view gives. A name without a
// symbol draws nothing and is logged once per process.
namespace SymbolCatalog {

inline const QString folder = QStringLiteral(":/plendix/symbols");

QStringList names();
bool contains(const QString &name);

// The symbol's SVG with its strokes and fills in `tint`; empty for an unknown
// name.
QByteArray svg(const QString &name, const QColor &tint);

} // namespace SymbolCatalog
