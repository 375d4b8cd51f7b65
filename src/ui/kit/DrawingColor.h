#pragma once

#include "foundation/PlendixColor.h"

#include <QColor>

// A kit colour as Qt draws it: sRGB, with an opacity chosen at the point of use.
inline QColor drawingColor(const PlendixColor &color, double opacity = 1.0)
{
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(opacity));
}
