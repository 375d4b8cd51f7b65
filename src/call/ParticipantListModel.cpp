/*
 * Presents the call's participants to views as a flat list, each field under a role of its own.
 * Callers hand over a complete new roster, and setParticipants works out the smallest notice that
 * fits: single rows when the ids line up, a full reset otherwise. A new field needs an entry in
 * the role enum, in data and in roleNames to reach a view by name.
 */
#include "call/ParticipantListModel.h"

#include <algorithm>

int ParticipantListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_participants.size());
}

QVariant ParticipantListModel::data(const QModelIndex &index, int role) const
{
    // Turns away indexes of another model, out of range or under a parent, so the at() below stays
    // within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const CallParticipant &participant = m_participants.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole: return participant.displayName;
    case IdRole: return participant.id;
    case IsLocalRole: return participant.isLocal;
    case IsSpeakingRole: return participant.isSpeaking;
    case IsMicrophoneEnabledRole: return participant.isMicrophoneEnabled;
    case IsCameraEnabledRole: return participant.isCameraEnabled;
    case ConnectionQualityRole: return static_cast<int>(participant.connectionQuality);
    case VolumeRole: return participant.volume;
    case HueRole: return participant.hue;
    case VideoTrackRole: return QVariant::fromValue(static_cast<QObject *>(participant.videoTrack.data()));
    case IsRoomCreatorRole: return participant.isRoomCreator;
    case IsVideoLocallyHiddenRole: return participant.isVideoLocallyHidden;
    // Without a key the view gets an invalid variant rather than an empty text.
    case AvatarKeyRole: return participant.avatarKey ? QVariant(*participant.avatarKey) : QVariant();
    default: return {};
    }
}

QHash<int, QByteArray> ParticipantListModel::roleNames() const
{
    return {
        {IdRole, "identity"},
        {DisplayNameRole, "displayName"},
        {IsLocalRole, "isLocal"},
        {IsSpeakingRole, "isSpeaking"},
        {IsMicrophoneEnabledRole, "isMicrophoneEnabled"},
        {IsCameraEnabledRole, "isCameraEnabled"},
        {ConnectionQualityRole, "connectionQuality"},
        {VolumeRole, "volume"},
        {HueRole, "hue"},
        {VideoTrackRole, "videoTrack"},
        {IsRoomCreatorRole, "isRoomCreator"},
        {IsVideoLocallyHiddenRole, "isVideoLocallyHidden"},
        {AvatarKeyRole, "avatarKey"},
    };
}

void ParticipantListModel::setParticipants(const QList<CallParticipant> &participants)
{
    // Ids a, b becoming b, a or a, b, c reset the model; a, b with only b's volume changed reports
    // row 1 alone.
    if (!hasSameRows(participants)) {
        beginResetModel();
        m_participants = participants;
        endResetModel();
        return;
    }
    for (qsizetype row = 0; row < participants.size(); ++row) {
        if (!(participants.at(row) == m_participants.at(row))) {
            // Stored before the signal, since views read the new data while handling it.
            m_participants[row] = participants.at(row);
            const QModelIndex changed = index(static_cast<int>(row));
            emit dataChanged(changed, changed);
        }
    }
}

bool ParticipantListModel::hasSameRows(const QList<CallParticipant> &participants) const
{
    // Passing both ends makes lists of different lengths unequal, which lets setParticipants index
    // both lists by the same row.
    return std::equal(participants.cbegin(), participants.cend(), m_participants.cbegin(), m_participants.cend(),
                      [](const CallParticipant &a, const CallParticipant &b) { return a.id == b.id; });
}
