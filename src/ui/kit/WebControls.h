#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The look-up tables of the web-style controls: measures by control size and
// colours by variant, tone, hover and enabled state. The QML components read
// them through WebStyle; nothing here draws.
enum class WebControlSize { sm, md, lg };
enum class WebButtonVariant { primary, secondary, ghost, danger };
enum class WebIconShape { circle, square };
enum class WebIconTone { neutral, accent, danger };

namespace WebControls {

// Names as QML spells them ("md", "ghost", …); an unknown name is nullopt.
std::optional<WebControlSize> sizeNamed(const QString &name);
std::optional<WebButtonVariant> variantNamed(const QString &name);
std::optional<WebIconShape> shapeNamed(const QString &name);
std::optional<WebIconTone> toneNamed(const QString &name);

// Height of a text button, side of an icon button.
double controlHeight(WebControlSize size);
double buttonPadding(WebControlSize size);
double buttonRadius(WebControlSize size);
double buttonTitleSize(WebControlSize size);
double buttonSymbolSize(WebControlSize size);
double iconSymbolSize(WebControlSize size);
double iconRadius(WebControlSize size, WebIconShape shape);

// Hover counts only while enabled.
QColor buttonFill(WebButtonVariant variant, bool hovered, bool enabled);
QColor buttonForeground(WebButtonVariant variant, bool hovered, bool enabled);
QColor buttonFocusRing(WebButtonVariant variant);

QColor iconFill(WebIconTone tone, bool hovered);
QColor iconForeground(WebIconTone tone, bool hovered);

// Red while an error is shown, whatever the focus; accent while focused.
QColor inputRing(bool hasError, bool focused);

} // namespace WebControls
