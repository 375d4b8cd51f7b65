#pragma once

#include "call/CallParticipant.h"
#include "ui/kit/KeyedRowsModel.h"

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

// One participant's bubble.
struct BubbleFieldEntry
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

    bool operator==(const BubbleFieldEntry &) const = default;
};

// The bubbles, one row per participant, changed row by row.
class BubbleFieldRows : public KeyedRowsModel<BubbleFieldEntry>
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

// What feeds the call view's bubble field, and the rail that stands in for it
// beside the share stage: one row per roster entry, in roster order, with
// what that person's bubble shows and what its interaction needs. It lives
// here, below the call view, because the share stage's rail makes one too.
class BubbleFieldModel : public QObject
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

    explicit BubbleFieldModel(QObject *parent = nullptr);

    static BubbleFieldEntry entry(const CallParticipant &participant, const Surroundings &surroundings);

    CallSession *session() const;
    void setSession(CallSession *session);
    const QUrl &apiBaseURL() const { return m_apiBaseURL; }
    static double bubbleSize() { return kBubbleSize; }
    void setAPIBaseURL(const QUrl &address);
    QAbstractItemModel *entries() const { return m_entries; }
    const QList<BubbleFieldEntry> &rows() const { return m_entries->rows(); }

signals:
    void sessionChanged();
    void apiBaseURLChanged();

private:
    void rebuild();
    Surroundings surroundings() const;

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_sessionConnections;
    QUrl m_apiBaseURL;
    BubbleFieldRows *m_entries = nullptr;
};
