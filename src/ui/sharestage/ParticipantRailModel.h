#pragma once

#include "call/CallParticipant.h"
#include "ui/workspacewindow/KeyedRowsModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class CallSession;
Q_MOC_INCLUDE("call/CallSession.h")

// One bubble of the rail.
struct ParticipantRailEntry
{
    QString key; // the participant's identity
    CallParticipant participant;
    bool isHandRaised = false;
    bool isScreenSharing = false;
    std::optional<QString> reaction;
    std::optional<QString> transientLabel;
    // The camera picture rather than the fallback face.
    bool showsVideo = false;
    bool isMirrored = false;
    std::optional<QUrl> avatarURL;

    bool operator==(const ParticipantRailEntry &) const = default;
};

// The rail's entries, one row per participant, changed row by row.
class ParticipantRailList : public KeyedRowsModel<ParticipantRailEntry>
{
    Q_OBJECT

public:
    enum Role {
        IdentityRole = Qt::UserRole + 1,
        DisplayNameRole,
        HueRole,
        IsLocalRole,
        IsSpeakingRole,
        IsMutedRole,
        IsHighlightedRole,
        IsHandRaisedRole,
        IsLocallyMutedRole,
        IsScreenSharingRole,
        ConnectionQualityRole,
        ReactionRole,
        TransientLabelRole,
        ShowsVideoRole,
        VideoTrackRole,
        IsMirroredRole,
        AvatarURLRole,
        IsRoomCreatorRole,
        VolumeRole,
        IsVideoHiddenRole,
        IsCameraEnabledRole,
        AvatarKeyRole,
    };

    using KeyedRowsModel::KeyedRowsModel;
    using KeyedRowsModel::setRows;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The participants the rail beside the share stage keeps in sight: one row
// per roster entry, in roster order, with what that person's bubble shows
// and what its interaction needs.
class ParticipantRailModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QAbstractItemModel *entries READ entries CONSTANT)
    // What an avatar path without a host is read from.
    Q_PROPERTY(QUrl apiBaseURL READ apiBaseURL WRITE setAPIBaseURL NOTIFY apiBaseURLChanged)
    // Every bubble's diameter.
    Q_PROPERTY(double bubbleSize READ bubbleSize CONSTANT)

public:
    static constexpr double kBubbleSize = 90;

    // What the rest of the call says about the roster's people.
    struct Surroundings
    {
        QSet<QString> sharingIdentities;
        QSet<QString> raisedHands;
        QHash<QString, QString> reactions;
        std::optional<QString> ownTransientLabel;
        bool isOwnCameraMirrored = false;
        QUrl apiBaseURL;
    };

    explicit ParticipantRailModel(QObject *parent = nullptr);

    static ParticipantRailEntry entry(const CallParticipant &participant, const Surroundings &surroundings);

    CallSession *session() const;
    void setSession(CallSession *session);
    const QUrl &apiBaseURL() const { return m_apiBaseURL; }
    static double bubbleSize() { return kBubbleSize; }
    void setAPIBaseURL(const QUrl &address);
    QAbstractItemModel *entries() const { return m_entries; }
    const QList<ParticipantRailEntry> &rows() const { return m_entries->rows(); }

signals:
    void sessionChanged();
    void apiBaseURLChanged();

private:
    void rebuild();
    Surroundings surroundings() const;

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_sessionConnections;
    QUrl m_apiBaseURL;
    ParticipantRailList *m_entries = nullptr;
};
