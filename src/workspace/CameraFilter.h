#pragma once

#include "foundation/PlendixColor.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// The colour grades of the camera picture. The raw value (the JSON form) is
// the case name; `all` is the order in which they are listed and stepped through.
enum class CameraFilter {
    natural,
    brighten,
    warm,
    cool,
    softContrast,
    blackAndWhite,
    lowLightBoost,
    neonLounge,
    campfire,
    aurora,
    sunset,
    loFiChill,
    focusDark,
};

namespace CameraFilters {

inline constexpr std::array<CameraFilter, 13> all = {
    CameraFilter::natural,      CameraFilter::brighten,      CameraFilter::warm,          CameraFilter::cool,
    CameraFilter::softContrast, CameraFilter::blackAndWhite, CameraFilter::lowLightBoost, CameraFilter::neonLounge,
    CameraFilter::campfire,     CameraFilter::aurora,        CameraFilter::sunset,        CameraFilter::loFiChill,
    CameraFilter::focusDark,
};

QString rawValue(CameraFilter filter);
std::optional<CameraFilter> fromRawValue(const QString &text);

// A fixed English name; the filters' names are not translated.
QString label(CameraFilter filter);
// Three swatches for the mood filters, none for the plain colour grades.
std::optional<QList<PlendixColor>> palette(CameraFilter filter);

} // namespace CameraFilters
