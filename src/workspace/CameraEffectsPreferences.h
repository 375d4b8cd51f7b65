#pragma once

#include "foundation/JsonReader.h"
#include "workspace/BackgroundEffect.h"
#include "workspace/CameraFilter.h"

#include <QJsonObject>
#include <QString>

#include <optional>

struct CameraEffectsPreferences
{
    BackgroundEffect background;
    // The picture the shell loads after sign-in: "custom" for the user's own
    // upload, else a preset of the background library; none for no picture.
    std::optional<QString> customBackgroundImage;
    CameraFilter filter = CameraFilter::natural;
    bool autoFaceFraming = false;

    // Missing or null members keep their defaults; a member of another type
    // or an unknown filter fails.
    static CameraEffectsPreferences fromJson(const JsonReader &reader);
    QJsonObject toJson() const;

    bool operator==(const CameraEffectsPreferences &) const = default;
};
