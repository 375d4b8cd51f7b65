#pragma once

#include "call/CallParticipant.h"

#include <QAbstractListModel>
#include <QList>

// The call's roster for list views, one row per participant in roster order.
class ParticipantListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DisplayNameRole,
        IsLocalRole,
        IsSpeakingRole,
        IsMicrophoneEnabledRole,
        IsCameraEnabledRole,
        ConnectionQualityRole,
        VolumeRole,
        HueRole,
        VideoTrackRole,
        IsRoomCreatorRole,
        IsVideoLocallyHiddenRole,
        AvatarKeyRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<CallParticipant> &participants() const { return m_participants; }
    // Rows keep their place when only their contents change, so views keep
    // their delegates; anything else resets the list.
    void setParticipants(const QList<CallParticipant> &participants);

private:
    bool hasSameRows(const QList<CallParticipant> &participants) const;

    QList<CallParticipant> m_participants;
};
