/*
 * Decides whether sound comes out of speakers or a headset, and converts that kind to and from
 * text. resolve() obeys a forced mode first; otherwise it picks one device from the list and has
 * classify() judge it by its name alone.
 */
#include "roomaudio/OutputDeviceKind.h"

#include <algorithm>

namespace {

// Names of headphones, earphones and headsets, as vendors write them.
constexpr QStringView kHeadsetMarks[]
    = {u"headphone", u"headset", u"earphone", u"earbud", u"airpod", u"buds", u"wh-", u"wf-"};

} // namespace

QString OutputDeviceKinds::rawValue(OutputDeviceKind kind)
{
    switch (kind) {
    case OutputDeviceKind::speakers: return QStringLiteral("speakers");
    case OutputDeviceKind::headset: return QStringLiteral("headset");
    case OutputDeviceKind::unknown: return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("unknown");
}

std::optional<OutputDeviceKind> OutputDeviceKinds::fromRawValue(QStringView text)
{
    // Comparing with rawValue() keeps the spellings in one place; the match is exact, so "Headset"
    // yields nullopt.
    for (const auto kind : {OutputDeviceKind::speakers, OutputDeviceKind::headset, OutputDeviceKind::unknown}) {
        if (text == rawValue(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

OutputDeviceKind OutputDeviceKinds::classify(QStringView deviceName)
{
    // The marks are lower case and contains() is case-sensitive, so "USB Headset" matches only
    // once lowered.
    const QString lowered = deviceName.toString().toLower();
    const bool isHeadset = std::ranges::any_of(kHeadsetMarks, [&](QStringView mark) { return lowered.contains(mark); });
    return isHeadset ? OutputDeviceKind::headset : OutputDeviceKind::speakers;
}

OutputDeviceKind OutputDeviceKinds::resolve(OutputDeviceMode mode, std::span<const Device> devices,
                                            const std::optional<QString> &selectedId)
{
    switch (mode) {
    case OutputDeviceMode::forceSpeakers: return OutputDeviceKind::speakers;
    case OutputDeviceMode::forceHeadset: return OutputDeviceKind::headset;
    case OutputDeviceMode::automatic: break;
    }
    // The order is the selected device, then the system default, then the first in the list. A
    // selected id that is no longer listed falls through to the default instead of failing. The
    // pointer refers into the caller's devices and is not kept.
    const auto chosen = [&]() -> const Device * {
        if (selectedId) {
            const auto selected = std::ranges::find(devices, *selectedId, &Device::id);
            if (selected != devices.end()) {
                return &*selected;
            }
        }
        const auto fallback = std::ranges::find(devices, true, &Device::isSystemDefault);
        if (fallback != devices.end()) {
            return &*fallback;
        }
        return devices.empty() ? nullptr : &devices.front();
    }();
    // An empty list counts as speakers, so resolve() never answers unknown.
    return chosen ? classify(chosen->name) : OutputDeviceKind::speakers;
}
