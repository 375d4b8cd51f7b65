/*
 * A flat, read-only list model that presents speaker turns to QML, with setTurns as the one way to
 * fill it.
 */
#pragma once

#include "transcripts/TranscriptText.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQmlIntegration/qqmlintegration.h>

// The speaker turns of a loaded transcript, set once.
class TranscriptTurnsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The transcript detail owns its turns.")

public:
    enum Role {
        // Starting above Qt::UserRole keeps these clear of Qt's built-in roles.
        offsetRole = Qt::UserRole + 1,
        speakerNameRole,
        textRole,
        isChatRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setTurns(const QList<TranscriptText::Turn> &turns);
    const QList<TranscriptText::Turn> &turns() const { return m_turns; }

    // A valid parent is itself a turn, and turns have no children, so it reports zero rows.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_turns.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<TranscriptText::Turn> m_turns;
};
