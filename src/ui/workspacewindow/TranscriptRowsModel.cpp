/*
 * Exposes the transcript rows to QML by role and lets the list's owner look up or alter one row by
 * its key. Changes go through update, which hands a complete new list to setRows.
 */
#include "ui/workspacewindow/TranscriptRowsModel.h"

// An invalid index or an unknown role gives an empty variant.
QVariant TranscriptRowsModel::data(const QModelIndex &index, int role) const
{
    const TranscriptRow *row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case transcriptIdRole: return row->key;
    case roomNameRole: return row->transcript.roomName;
    case subtitleRole: return row->subtitle;
    case hasSummaryRole: return row->transcript.hasSummary;
    case transcriptCopyLabelRole: return row->transcriptCopyLabel;
    case summaryCopyLabelRole: return row->summaryCopyLabel;
    case copyingRole: return kindName(row->copying);
    case copiedRole: return kindName(row->copied);
    case failedRole: return row->failed;
    default: return {};
    }
}

// These are the names delegates bind to; a new role needs an entry here and a case in data.
QHash<int, QByteArray> TranscriptRowsModel::roleNames() const
{
    return {
        {transcriptIdRole, "transcriptId"},
        {roomNameRole, "roomName"},
        {subtitleRole, "subtitle"},
        {hasSummaryRole, "hasSummary"},
        {transcriptCopyLabelRole, "transcriptCopyLabel"},
        {summaryCopyLabelRole, "summaryCopyLabel"},
        {copyingRole, "copying"},
        {copiedRole, "copied"},
        {failedRole, "failed"},
    };
}

// The pointer refers to a row of the list, so use it at once and don't keep it across a change of
// the rows. Null means the key is not listed.
const TranscriptRow *TranscriptRowsModel::row(const QString &key) const
{
    for (const TranscriptRow &candidate : rows()) {
        if (candidate.key == key) {
            return &candidate;
        }
    }
    return nullptr;
}

void TranscriptRowsModel::update(const QString &key, const std::function<void(TranscriptRow &)> &change)
{
    // The change is made on a copy, leaving the current rows untouched until setRows takes over
    // the new list. For a key no longer listed, the callback is not run.
    QList<TranscriptRow> next = rows();
    for (TranscriptRow &candidate : next) {
        if (candidate.key == key) {
            change(candidate);
            setRows(next);
            return;
        }
    }
}

QString TranscriptRowsModel::kindName(const std::optional<TranscriptCopyKind> &kind)
{
    if (!kind) {
        return {};
    }
    return *kind == TranscriptCopyKind::transcript ? QStringLiteral("transcript") : QStringLiteral("summary");
}
