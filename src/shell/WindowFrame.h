#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// A window frame kept as text in the defaults store, in the form
// "{{x, y}, {width, height}}" (origin, then size, in nested braces). Text
// that does not read as a frame gives an empty rectangle, which no minimum
// size admits.
namespace WindowFrame {

QString toString(const QRect &frame);
QRect fromString(const QString &text);
// Whether a remembered frame may be applied under this minimum size.
bool fits(const QRect &frame, const QSize &minimum);

} // namespace WindowFrame
