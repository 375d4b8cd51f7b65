#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The chat panel's rows, one per message in the log's order, each with what
// its line shows: the day divider above it (empty for none), whether it joins
// the group of the line before, the author and time, and the body as plain
// text. Changes arrive row by row, so the view keeps its place.
class ChatTranscriptModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat panel owns its transcript.")

public:
    struct Row
    {
        QString messageId;
        QString dayHeading;
        bool isGrouped = false;
        QString authorName;
        // "You" on the user's own lines, else the author name.
        QString authorLabel;
        QString timeText;
        QString body;
        QString accessibleLabel;

        bool operator==(const Row &) const = default;
    };

    enum Role {
        messageIdRole = Qt::UserRole + 1,
        dayHeadingRole,
        isGroupedRole,
        authorNameRole,
        authorLabelRole,
        timeTextRole,
        bodyRole,
        accessibleLabelRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Row> &rows() const { return m_rows; }
    // Rows whose message left are removed, new ones inserted where they
    // belong and changed ones updated in place.
    void update(const QList<Row> &rows);

private:
    QList<Row> m_rows;
};
