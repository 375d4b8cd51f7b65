/*
 * Preset rows come straight from BackgroundLibrary, and the model's one flag adds a last row for
 * the custom picture. rowCount and data both work out the layout from that flag and the preset
 * count, so the flag may change only through setHasCustomImage, which tells the views.
 */
#include "ui/settingswindow/BackgroundTileListModel.h"

#include "effects/BackgroundLibrary.h"

BackgroundTileListModel::BackgroundTileListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void BackgroundTileListModel::setHasCustomImage(bool hasCustomImage)
{
    if (m_hasCustomImage == hasCustomImage) {
        return;
    }
    // With 5 presets, for example, they fill rows 0 to 4 and the custom row is 5.
    const int customRow = int(BackgroundLibrary::presets().size());
    if (hasCustomImage) {
        beginInsertRows({}, customRow, customRow);
        m_hasCustomImage = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, customRow, customRow);
        m_hasCustomImage = false;
        endRemoveRows();
    }
}

int BackgroundTileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(BackgroundLibrary::presets().size()) + (m_hasCustomImage ? 1 : 0);
}

QVariant BackgroundTileListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const QList<BackgroundLibrary::Preset> &presets = BackgroundLibrary::presets();
    // checkIndex has bounded the row by rowCount, so a row past the presets exists only while the
    // flag is set.
    const bool isCustom = index.row() >= presets.size();
    switch (role) {
    case sourceRole: return isCustom ? BackgroundLibrary::kCustomSource : presets.at(index.row()).id;
    case labelRole: return isCustom ? kCustomLabel : presets.at(index.row()).label;
    default: return {};
    }
}

QHash<int, QByteArray> BackgroundTileListModel::roleNames() const
{
    return {{sourceRole, "source"}, {labelRole, "label"}};
}
