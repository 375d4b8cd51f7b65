/*
 * Builds the menu of the user's own bubble from a snapshot of the camera state. of() takes the
 * snapshot, and items() joins the submenu from filterItems() with the entry from photoItem(). The
 * entries do not follow later changes, so a new menu needs a new snapshot. next() and swatch() use
 * only the filter passed to them.
 */
#include "ui/callwindow/LocalBubbleMenu.h"

#include "foundation/Localization.h"
#include "ui/callwindow/MenuEntries.h"
#include "ui/kit/DrawingColor.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr QSize kSwatchSize {24, 10};
// Drawn at this scale so that it stays sharp on dense screens.
constexpr int kSwatchScale = 2;

} // namespace

LocalBubbleMenu LocalBubbleMenu::of(const CameraEffectsPreferences &effects, bool isCameraOn)
{
    // Either a background or face framing is enough to block the filters.
    return {.filter = effects.filter,
            .areFiltersBlocked = effects.background.kind() != BackgroundEffect::Kind::none || effects.autoFaceFraming,
            .isCameraOn = isCameraOn};
}

CameraFilter LocalBubbleMenu::next(CameraFilter filter)
{
    const auto &order = CameraFilters::all;
    const auto found = std::find(order.cbegin(), order.cend(), filter);
    // A filter missing from the order starts again at the first; the check also keeps std::next
    // from stepping past the end. With the order a, b, c, b leads to c and c back to a.
    const auto following = found == order.cend() ? order.cbegin() : std::next(found);
    return following == order.cend() ? order.front() : *following;
}

QImage LocalBubbleMenu::swatch(CameraFilter filter)
{
    const std::optional<QList<PlendixColor>> palette = CameraFilters::palette(filter);
    if (!palette || palette->isEmpty()) {
        return {};
    }
    // The image has 48 × 20 pixels, but with the pixel ratio of 2 the painter works in 24 × 10
    // units, so the gradient and strip below use the unscaled size.
    QImage image(kSwatchSize * kSwatchScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kSwatchScale);
    // A new QImage holds uninitialised pixels, and the corners outside the strip are never
    // painted.
    image.fill(Qt::transparent);
    QLinearGradient gradient(0, 0, kSwatchSize.width(), 0);
    const qsizetype stops = palette->size();
    for (qsizetype index = 0; index < stops; ++index) {
        // Three colours land at 0, 0.5 and 1. A single one is set apart, as it would divide 0 by
        // 0.
        const double position = stops == 1 ? 0.0 : double(index) / double(stops - 1);
        gradient.setColorAt(position, drawingColor(palette->at(index)));
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath strip;
    // The radius is half the height of 10, which makes the ends half circles.
    strip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(kSwatchSize)), 5, 5);
    painter.fillPath(strip, gradient);
    return image;
}

QList<PlendixMenuItem> LocalBubbleMenu::filterItems(const Localization &localization, const Actions &actions) const
{
    QList<PlendixMenuItem> entries;
    if (areFiltersBlocked) {
        entries.append(MenuEntries::heading(localization.text(QStringLiteral("room.bubbles.filterBlocked"))));
    }
    for (const CameraFilter each : CameraFilters::all) {
        const auto pick = [pickFilter = actions.pickFilter, each] {
            if (pickFilter) {
                pickFilter(each);
            }
        };
        // Blocked filters stay listed and keep their tick but cannot be picked; the heading above
        // them gives the reason.
        entries.append(
            MenuEntries::toggle(CameraFilters::label(each), each == filter, pick, !areFiltersBlocked, swatch(each)));
    }
    return entries;
}

PlendixMenuItem LocalBubbleMenu::photoItem(const Localization &localization, const Actions &actions) const
{
    return MenuEntries::item(localization.text(isCameraOn ? QStringLiteral("room.selfMenu.takePhoto")
                                                          : QStringLiteral("room.selfMenu.takePhotoCameraOff")),
                             actions.takePhoto, isCameraOn);
}

QList<PlendixMenuItem> LocalBubbleMenu::items(const Localization &localization, const Actions &actions) const
{
    return {MenuEntries::submenu(localization.text(QStringLiteral("room.selfMenu.filters")),
                                 filterItems(localization, actions)),
            photoItem(localization, actions)};
}
