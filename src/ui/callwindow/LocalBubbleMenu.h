#pragma once

#include "ui/kit/PlendixMenu.h"
#include "workspace/CameraEffectsPreferences.h"
#include "workspace/CameraFilter.h"

#include <QImage>
#include <QList>

#include <functional>

class Localization;

// The menu of the user's own bubble: the camera filters, each with its
// colours, and the bubble photo.
struct LocalBubbleMenu
{
    struct Actions
    {
        std::function<void(CameraFilter)> pickFilter;
        std::function<void()> takePhoto;
    };

    CameraFilter filter = CameraFilter::natural;
    // A background or face framing is on, which rules filters out.
    bool areFiltersBlocked = false;
    bool isCameraOn = false;

    static LocalBubbleMenu of(const CameraEffectsPreferences &effects, bool isCameraOn);
    // The filter a click on the own bubble steps to: the next in order, after
    // the last the first.
    static CameraFilter next(CameraFilter filter);
    // A 24 × 10 rounded strip of the filter's colours from left to right; null
    // for a filter without colours.
    static QImage swatch(CameraFilter filter);

    QList<PlendixMenuItem> filterItems(const Localization &localization, const Actions &actions) const;
    PlendixMenuItem photoItem(const Localization &localization, const Actions &actions) const;
    // The filters' submenu, then the photo.
    QList<PlendixMenuItem> items(const Localization &localization, const Actions &actions) const;
};
