#pragma once

#include "call/CallParticipant.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class CallSession;

// The participants the rail beside the share stage keeps in sight: one row
// per roster entry, in roster order, with what that person's bubble shows
// and what its interaction needs.
class ParticipantRailModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    // What an avatar path without a host is read from.
    Q_PROPERTY(QUrl apiBaseURL READ apiBaseURL WRITE setAPIBaseURL NOTIFY apiBaseURLChanged)

public:
    static constexpr double kBubbleSize = 90;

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
    };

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

    // One bubble of the rail.
    struct Entry
    {
        CallParticipant participant;
        bool isHandRaised = false;
        bool isScreenSharing = false;
        std::optional<QString> reaction;
        std::optional<QString> transientLabel;
        // The camera picture rather than the fallback face.
        bool showsVideo = false;
        bool isMirrored = false;
        std::optional<QUrl> avatarURL;

        bool operator==(const Entry &) const = default;
    };

    explicit ParticipantRailModel(QObject *parent = nullptr);

    static Entry entry(const CallParticipant &participant, const Surroundings &surroundings);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    const QUrl &apiBaseURL() const { return m_apiBaseURL; }
    void setAPIBaseURL(const QUrl &address);
    const QList<Entry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sessionChanged();
    void apiBaseURLChanged();

private:
    void rebuild();
    Surroundings surroundings() const;

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_sessionConnections;
    QUrl m_apiBaseURL;
    QList<Entry> m_entries;
};
