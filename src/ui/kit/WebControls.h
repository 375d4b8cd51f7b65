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
enum class WebAvatarSize { xs, sm, md, lg, xl };
enum class WebAvatarStatus { online, offline, speaking, busy };
enum class WebBadgeTone { neutral, accent, success, danger, warning };

namespace WebControls {

// Names as QML spells them ("md", "ghost", …); an unknown name is nullopt.
std::optional<WebControlSize> sizeNamed(const QString &name);
std::optional<WebButtonVariant> variantNamed(const QString &name);
std::optional<WebIconShape> shapeNamed(const QString &name);
std::optional<WebIconTone> toneNamed(const QString &name);
std::optional<WebAvatarSize> avatarSizeNamed(const QString &name);
std::optional<WebAvatarStatus> statusNamed(const QString &name);
std::optional<WebBadgeTone> badgeToneNamed(const QString &name);

// Height of a text button, side of an icon button.
double controlHeight(WebControlSize size);
double buttonPadding(WebControlSize size);
double buttonRadius(WebControlSize size);
double buttonTitleSize(WebControlSize size);
double buttonSymbolSize(WebControlSize size);
double iconSymbolSize(WebControlSize size);
double iconRadius(WebControlSize size, WebIconShape shape);
double modalWidth(WebControlSize size);

// Hover counts only while enabled.
QColor buttonFill(WebButtonVariant variant, bool hovered, bool enabled);
QColor buttonForeground(WebButtonVariant variant, bool hovered, bool enabled);
QColor buttonFocusRing(WebButtonVariant variant);

QColor iconFill(WebIconTone tone, bool hovered);
QColor iconForeground(WebIconTone tone, bool hovered);

struct AvatarMeasures
{
    double diameter, dot, fontSize;
};
AvatarMeasures avatarMeasures(WebAvatarSize size);
QColor statusColour(WebAvatarStatus status);

QColor badgeForeground(WebBadgeTone tone);
QColor badgeBackground(WebBadgeTone tone);

// Red while an error is shown, whatever the focus; accent while focused.
QColor inputRing(bool hasError, bool focused);

} // namespace WebControls
