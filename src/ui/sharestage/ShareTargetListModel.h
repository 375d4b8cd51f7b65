#pragma once

#include "platform/capture/CaptureSource.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The screens and windows the share picker offers, screens first, each group
// under the heading its first row carries, with at most one row selected.
class ShareTargetListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the share picker")
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)

public:
    enum Role {
        titleRole = Qt::UserRole + 1,
        detailRole,
        symbolRole,
        groupKeyRole,
        startsGroupRole,
        isSelectedRole,
        thumbnailRole,
    };

    explicit ShareTargetListModel(QObject *parent = nullptr);

    // Replaces the offer and clears the selection.
    void setTargets(QList<CaptureTarget> targets);
    std::optional<CaptureTarget> selectedTarget() const;

    int selectedRow() const { return m_selectedRow; }
    bool hasSelection() const { return m_selectedRow >= 0; }
    bool isEmpty() const { return m_targets.isEmpty(); }

    // A row outside the list clears the selection.
    Q_INVOKABLE void select(int row);
    // The arrow keys: the next or previous row, stopping at either end; from
    // no selection, the first or the last.
    Q_INVOKABLE void moveSelection(int step);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void selectionChanged();
    void isEmptyChanged();

private:
    QString titleOf(qsizetype row) const;
    static QString detailOf(const CaptureTarget &target);
    void setSelectedRow(int row);

    QList<CaptureTarget> m_targets;
    int m_selectedRow = -1;
};
