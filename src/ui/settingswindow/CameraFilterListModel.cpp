/*
 * Presents CameraFilters::all as a read-only list in which row n is the filter at position n. Each
 * role is looked up on request, so the model holds no state and announces no changes.
 */
#include "ui/settingswindow/CameraFilterListModel.h"

#include "workspace/CameraFilter.h"

#include <QColor>
#include <QVariantList>

namespace {

QVariantList colours(CameraFilter filter)
{
    QVariantList list;
    // A filter without a palette gives an empty list; hasPaletteRole tells the two cases apart.
    for (const PlendixColor &colour : CameraFilters::palette(filter).value_or(QList<PlendixColor>())) {
        list.append(QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue)));
    }
    return list;
}

} // namespace

CameraFilterListModel::CameraFilterListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int CameraFilterListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(CameraFilters::all.size());
}

QVariant CameraFilterListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    // checkIndex has turned away negative and too large rows, so the unsigned cast cannot wrap.
    const CameraFilter filter = CameraFilters::all.at(std::size_t(index.row()));
    switch (role) {
    case valueRole: return CameraFilters::rawValue(filter);
    case labelRole: return CameraFilters::label(filter);
    case coloursRole: return colours(filter);
    case hasPaletteRole: return CameraFilters::palette(filter).has_value();
    default: return {};
    }
}

QHash<int, QByteArray> CameraFilterListModel::roleNames() const
{
    return {{valueRole, "value"}, {labelRole, "label"}, {coloursRole, "colours"}, {hasPaletteRole, "hasPalette"}};
}
