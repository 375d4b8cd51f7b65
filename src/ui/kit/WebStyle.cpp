/*
 * Answers style questions from QML by turning name strings into the enums that WebControls expects
 * and passing its result straight back. Each sized, coloured or toned method first runs its name
 * through one of the three helpers below, which settle on a default when the name is not
 * recognised. The object holds no state of its own, so calls may come in any order and the same
 * arguments take the same path.
 */
#include "ui/kit/WebStyle.h"

#include "ui/kit/WebControls.h"

namespace {

// WebControls::sizeNamed gives an optional, and value_or fills an empty one with md, so the
// lookups below receive a real enumerator and a mistyped name in QML raises no error.
WebControlSize size(const QString &name)
{
    return WebControls::sizeNamed(name).value_or(WebControlSize::md);
}

WebButtonVariant variant(const QString &name)
{
    return WebControls::variantNamed(name).value_or(WebButtonVariant::primary);
}

WebIconTone tone(const QString &name)
{
    return WebControls::toneNamed(name).value_or(WebIconTone::neutral);
}

} // namespace

WebStyle::WebStyle(QObject *parent)
    : QObject(parent)
{
}

double WebStyle::controlHeight(const QString &sizeName) const
{
    return WebControls::controlHeight(size(sizeName));
}

double WebStyle::buttonPadding(const QString &sizeName) const
{
    return WebControls::buttonPadding(size(sizeName));
}

double WebStyle::buttonRadius(const QString &sizeName) const
{
    return WebControls::buttonRadius(size(sizeName));
}

double WebStyle::buttonTitleSize(const QString &sizeName) const
{
    return WebControls::buttonTitleSize(size(sizeName));
}

double WebStyle::buttonSymbolSize(const QString &sizeName) const
{
    return WebControls::buttonSymbolSize(size(sizeName));
}

double WebStyle::iconSymbolSize(const QString &sizeName) const
{
    return WebControls::iconSymbolSize(size(sizeName));
}

double WebStyle::iconRadius(const QString &sizeName, const QString &shape) const
{
    // The shape is parsed in place, since no other method takes one. Size and shape fall back
    // separately, so an unrecognised shape still keeps the size that was asked for.
    return WebControls::iconRadius(size(sizeName), WebControls::shapeNamed(shape).value_or(WebIconShape::circle));
}

QColor WebStyle::buttonFill(const QString &variantName, bool hovered, bool enabled) const
{
    return WebControls::buttonFill(variant(variantName), hovered, enabled);
}

QColor WebStyle::buttonForeground(const QString &variantName, bool hovered, bool enabled) const
{
    return WebControls::buttonForeground(variant(variantName), hovered, enabled);
}

QColor WebStyle::buttonFocusRing(const QString &variantName) const
{
    return WebControls::buttonFocusRing(variant(variantName));
}

QColor WebStyle::iconFill(const QString &toneName, bool hovered) const
{
    return WebControls::iconFill(tone(toneName), hovered);
}

QColor WebStyle::iconForeground(const QString &toneName, bool hovered) const
{
    return WebControls::iconForeground(tone(toneName), hovered);
}

// Both inputs are plain flags, so no name has to be resolved here.
QColor WebStyle::inputRing(bool hasError, bool focused) const
{
    return WebControls::inputRing(hasError, focused);
}
