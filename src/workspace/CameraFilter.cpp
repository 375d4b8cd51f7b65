/*
 * Holds the fixed tables behind the camera filters: the text stored in JSON, the English label and
 * the swatches. Reading a text back goes through rawValue, so both directions share one table and
 * cannot drift apart. A new filter needs a case in rawValue and label, a place in `all`, and a
 * palette case if it is to have swatches.
 */
#include "workspace/CameraFilter.h"

namespace {

// The order of the arguments is the order of the colours in the list.
QList<PlendixColor> swatches(const QString &first, const QString &second, const QString &third)
{
    return {PlendixColor::fromHex(first), PlendixColor::fromHex(second), PlendixColor::fromHex(third)};
}

} // namespace

// These texts are what saved preferences contain, so changing one makes preferences saved with the
// old text fail to decode.
QString CameraFilters::rawValue(CameraFilter filter)
{
    switch (filter) {
    case CameraFilter::natural: return QStringLiteral("natural");
    case CameraFilter::brighten: return QStringLiteral("brighten");
    case CameraFilter::warm: return QStringLiteral("warm");
    case CameraFilter::cool: return QStringLiteral("cool");
    case CameraFilter::softContrast: return QStringLiteral("softContrast");
    case CameraFilter::blackAndWhite: return QStringLiteral("blackAndWhite");
    case CameraFilter::lowLightBoost: return QStringLiteral("lowLightBoost");
    case CameraFilter::neonLounge: return QStringLiteral("neonLounge");
    case CameraFilter::campfire: return QStringLiteral("campfire");
    case CameraFilter::aurora: return QStringLiteral("aurora");
    case CameraFilter::sunset: return QStringLiteral("sunset");
    case CameraFilter::loFiChill: return QStringLiteral("loFiChill");
    case CameraFilter::focusDark: return QStringLiteral("focusDark");
    }
    // Reached only by a value outside the enumeration. Without a default case, the compiler can
    // warn when a new filter is left out above.
    return QStringLiteral("natural");
}

// Compares exactly, case included: "softContrast" is found as the fifth entry of `all`, "Soft
// Contrast" gives none. A filter left out of `all` could be written but not read back.
std::optional<CameraFilter> CameraFilters::fromRawValue(const QString &text)
{
    for (const CameraFilter filter : all) {
        if (rawValue(filter) == text) {
            return filter;
        }
    }
    return std::nullopt;
}

QString CameraFilters::label(CameraFilter filter)
{
    switch (filter) {
    case CameraFilter::natural: return QStringLiteral("Natural");
    case CameraFilter::brighten: return QStringLiteral("Brighten");
    case CameraFilter::warm: return QStringLiteral("Warm");
    case CameraFilter::cool: return QStringLiteral("Cool");
    case CameraFilter::softContrast: return QStringLiteral("Soft Contrast");
    case CameraFilter::blackAndWhite: return QStringLiteral("Black & White");
    case CameraFilter::lowLightBoost: return QStringLiteral("Low-Light Boost");
    case CameraFilter::neonLounge: return QStringLiteral("Neon Lounge");
    case CameraFilter::campfire: return QStringLiteral("Campfire");
    case CameraFilter::aurora: return QStringLiteral("Aurora");
    case CameraFilter::sunset: return QStringLiteral("Sunset");
    case CameraFilter::loFiChill: return QStringLiteral("Lo-Fi Chill");
    case CameraFilter::focusDark: return QStringLiteral("Focus Dark");
    }
    return {};
}

std::optional<QList<PlendixColor>> CameraFilters::palette(CameraFilter filter)
{
    switch (filter) {
    case CameraFilter::neonLounge:
        return swatches(QStringLiteral("#111315"), QStringLiteral("#8B5CF6"), QStringLiteral("#22D3EE"));
    case CameraFilter::campfire:
        return swatches(QStringLiteral("#2A1F1A"), QStringLiteral("#D97706"), QStringLiteral("#FB923C"));
    case CameraFilter::aurora:
        return swatches(QStringLiteral("#0F172A"), QStringLiteral("#14B8A6"), QStringLiteral("#7DD3FC"));
    case CameraFilter::sunset:
        return swatches(QStringLiteral("#FB923C"), QStringLiteral("#FB7185"), QStringLiteral("#A855F7"));
    case CameraFilter::loFiChill:
        return swatches(QStringLiteral("#6B4F3A"), QStringLiteral("#A78B71"), QStringLiteral("#F5E6CC"));
    case CameraFilter::focusDark:
        return swatches(QStringLiteral("#09090B"), QStringLiteral("#1E293B"), QStringLiteral("#38BDF8"));
    // Covers the seven plain grades, natural to lowLightBoost. Because of this default, a new mood
    // filter without a case gets none and no compiler warning.
    default: return std::nullopt;
    }
}
