#pragma once

#include <QList>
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
// Whether enough of the frame lies on one of the screens' available areas
// to reach and move the window: its top edge, with its title bar, and a
// piece of kLeastVisible at least. Screens come and go between runs.
bool isReachable(const QRect &frame, const QList<QRect> &screens);

inline constexpr QSize kLeastVisible {160, 80};

} // namespace WindowFrame
