/*
 * Replaces the turns as a removal followed by an insertion, each announced to attached views, and
 * answers their reads by role.
 */
#include "ui/workspacewindow/TranscriptTurnsModel.h"

void TranscriptTurnsModel::setTurns(const QList<TranscriptText::Turn> &turns)
{
    // Row ranges are inclusive, so three turns are rows 0 to 2. An empty list would give the range
    // 0 to -1, which Qt does not accept, so it is skipped.
    if (!m_turns.isEmpty()) {
        beginRemoveRows({}, 0, int(m_turns.size()) - 1);
        m_turns.clear();
        endRemoveRows();
    }
    if (!turns.isEmpty()) {
        beginInsertRows({}, 0, int(turns.size()) - 1);
        m_turns = turns;
        endInsertRows();
    }
}

QVariant TranscriptTurnsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_turns.size()) {
        return {};
    }
    const TranscriptText::Turn &turn = m_turns[index.row()];
    switch (role) {
    case offsetRole: return TranscriptText::offset(turn.startMs);
    case speakerNameRole: return turn.speakerName;
    case textRole: return turn.text;
    case isChatRole: return turn.kind == TranscriptDetail::SegmentKind::chat;
    default: return {};
    }
}

QHash<int, QByteArray> TranscriptTurnsModel::roleNames() const
{
    return {{offsetRole, "offset"}, {speakerNameRole, "speakerName"}, {textRole, "text"}, {isChatRole, "isChat"}};
}
