#pragma once

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

// The rows of the roster on the field's page, so that the field makes a
// bubble only for the people it shows: a call of hundreds would otherwise
// hold hundreds of hidden bubbles, their bindings and their drawings.
class ParticipantPageModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int first READ first WRITE setFirst NOTIFY rangeChanged)
    Q_PROPERTY(int end READ end WRITE setEnd NOTIFY rangeChanged)

public:
    explicit ParticipantPageModel(QObject *parent = nullptr);

    int first() const { return m_first; }
    void setFirst(int first);
    int end() const { return m_end; }
    void setEnd(int end);

    void setSourceModel(QAbstractItemModel *source) override;

signals:
    void rangeChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    int m_first = 0;
    int m_end = 0;
    QList<QMetaObject::Connection> m_sourceConnections;
};
