/*
 * Answers the style questions of the controls purely from its arguments, keeping no state. Names
 * become enum values by their position in an array, sizes pick one of three measures through
 * bySize(), and colours are chosen from the Tokens palette by variant or tone and then by state.
 * The name arrays must therefore stay in the order of the enumerators in the header.
 */
#include "ui/kit/WebControls.h"

#include "ui/kit/DrawingColor.h"
#include "ui/kit/Tokens.h"

#include <array>

namespace {

// The index of the match is cast to the enum, so "lg" at index 2 becomes WebControlSize::lg. This
// holds only while the enumerators count from 0 without gaps. Matching is case-sensitive: "MD"
// gives nullopt.
template<typename Enum, std::size_t count>
std::optional<Enum> named(const QString &name, const std::array<const char *, count> &names)
{
    for (std::size_t index = 0; index < count; ++index) {
        if (name == QLatin1String(names[index])) {
            return static_cast<Enum>(index);
        }
    }
    return std::nullopt;
}

// The three measures share one deduced type, so mixing 32 and 40.0 in a call does not compile.
template<typename Value> Value bySize(WebControlSize size, Value small, Value medium, Value large)
{
    switch (size) {
    case WebControlSize::sm: return small;
    case WebControlSize::md: return medium;
    case WebControlSize::lg: return large;
    }
    // Reached only by a value outside the enumerators. As the switch has no default, a compiler
    // can warn when a new size lacks its case.
    return medium;
}

} // namespace

namespace WebControls {

std::optional<WebControlSize> sizeNamed(const QString &name)
{
    return named<WebControlSize>(name, std::array {"sm", "md", "lg"});
}

std::optional<WebButtonVariant> variantNamed(const QString &name)
{
    return named<WebButtonVariant>(name, std::array {"primary", "secondary", "ghost", "danger"});
}

std::optional<WebIconShape> shapeNamed(const QString &name)
{
    return named<WebIconShape>(name, std::array {"circle", "square"});
}

std::optional<WebIconTone> toneNamed(const QString &name)
{
    return named<WebIconTone>(name, std::array {"neutral", "accent", "danger"});
}

double controlHeight(WebControlSize size)
{
    return bySize(size, 32.0, 40.0, 48.0);
}

double buttonPadding(WebControlSize size)
{
    return bySize(size, 12.0, 16.0, 24.0);
}

double buttonRadius(WebControlSize size)
{
    return bySize(size, Tokens::Radii::buttonSm, Tokens::Radii::buttonMd, Tokens::Radii::button);
}

double buttonTitleSize(WebControlSize size)
{
    return bySize(size, 14.0, 14.0, 18.0);
}

double buttonSymbolSize(WebControlSize size)
{
    return bySize(size, 14.0, 16.0, 16.0);
}

double iconSymbolSize(WebControlSize size)
{
    return bySize(size, 16.0, 18.0, 20.0);
}

double iconRadius(WebControlSize size, WebIconShape shape)
{
    // Half the side makes a full circle: 20 for the 40 of md. A square takes the corner of a text
    // button of the same size, 13 for md.
    return shape == WebIconShape::circle ? controlHeight(size) / 2 : buttonRadius(size);
}

QColor buttonFill(WebButtonVariant variant, bool hovered, bool enabled)
{
    using namespace Tokens::Colors;
    // In the cases below, hover is the palette colour and hovered the state of the pointer.
    const bool hoveredAndEnabled = hovered && enabled;
    switch (variant) {
    case WebButtonVariant::primary:
        return enabled ? drawingColor(accent, hoveredAndEnabled ? 0.86 : 1.0) : drawingColor(hover);
    // Secondary and ghost have no disabled fill: they fall back to their resting look, and only
    // buttonForeground() shows that they are disabled.
    case WebButtonVariant::secondary: return drawingColor(hoveredAndEnabled ? hover : elevated);
    case WebButtonVariant::ghost: return hoveredAndEnabled ? drawingColor(elevated) : QColor(Qt::transparent);
    case WebButtonVariant::danger:
        return enabled ? drawingColor(danger, hoveredAndEnabled ? 0.88 : 1.0) : drawingColor(hover);
    }
    return QColor(Qt::transparent);
}

QColor buttonForeground(WebButtonVariant variant, bool hovered, bool enabled)
{
    using namespace Tokens::Colors;
    // Tested first, so a disabled ghost button gets the disabled colour whether hovered or not.
    if (!enabled) {
        return drawingColor(Text::disabled);
    }
    if (variant == WebButtonVariant::ghost && !hovered) {
        return drawingColor(Text::secondary);
    }
    return drawingColor(Text::primary);
}

QColor buttonFocusRing(WebButtonVariant variant)
{
    return drawingColor(variant == WebButtonVariant::danger ? Tokens::Colors::danger : Tokens::Colors::accent);
}

QColor iconFill(WebIconTone tone, bool hovered)
{
    using namespace Tokens::Colors;
    switch (tone) {
    // There is no enabled argument here, so unlike in buttonFill() a hover always counts.
    case WebIconTone::neutral: return drawingColor(hovered ? hover : elevated);
    case WebIconTone::accent: return drawingColor(accent, hovered ? 0.86 : 1.0);
    case WebIconTone::danger: return drawingColor(danger, hovered ? 0.88 : 1.0);
    }
    return QColor(Qt::transparent);
}

QColor iconForeground(WebIconTone tone, bool hovered)
{
    using namespace Tokens::Colors;
    // Only a resting neutral icon is softened; on accent and danger the symbol keeps the primary
    // colour in both states.
    return drawingColor(tone == WebIconTone::neutral && !hovered ? Text::secondary : Text::primary);
}

QColor inputRing(bool hasError, bool focused)
{
    if (hasError) {
        return drawingColor(Tokens::Colors::danger);
    }
    return focused ? drawingColor(Tokens::Colors::accent) : QColor(Qt::transparent);
}

} // namespace WebControls
