#pragma once

#include "ui/bubbles/FloatingTileItem.h"
#include "ui/kit/KeyedRowsModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class CallSession;
class Localization;
class MediaVideoTrack;

// What one shown bubble of the floating row needs, flattened for the view.
struct FloatingTileRow
{
    QString key;
    bool isShare = false;
    QString displayName;
    double hue = 0;
    bool isLocal = false;
    bool isSpeaking = false;
    bool isMuted = false;
    bool isHandRaised = false;
    bool isLocallyMuted = false;
    bool isScreenSharing = false;
    int connectionQuality = 0;
    QString reaction;
    QString transientLabel;
    QPointer<MediaVideoTrack> videoTrack;
    bool isCameraEnabled = false;
    bool isVideoLocallyHidden = false;
    // The saved mirror setting of the local camera; only the own bubble
    // uses it.
    bool isMirrored = false;
    QString avatarKey;
    QString shareId;
    QString accessibleLabel;

    static FloatingTileRow of(const FloatingTileItem &tile, const CallSession &session, const Localization &l);
    // A share's name: its owner's first name, with its label when it has one.
    static QString shareLabel(const ScreenShare &share, const Localization &l);

    bool operator==(const FloatingTileRow &) const = default;
};

// The tiles the floating row shows now, keyed by tile id so that bubbles keep
// their state while the row pages or the roster changes.
class FloatingTileModel : public KeyedRowsModel<FloatingTileRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The floating row's model makes its own tiles.")

public:
    enum Role {
        TileIdRole = Qt::UserRole + 1,
        IsShareRole,
        DisplayNameRole,
        HueRole,
        IsLocalRole,
        IsSpeakingRole,
        IsMutedRole,
        IsHandRaisedRole,
        IsLocallyMutedRole,
        IsScreenSharingRole,
        ConnectionQualityRole,
        ReactionRole,
        TransientLabelRole,
        VideoTrackRole,
        IsCameraEnabledRole,
        IsVideoLocallyHiddenRole,
        IsMirroredRole,
        AvatarKeyRole,
        ShareIdRole,
        AccessibleLabelRole,
    };
    Q_ENUM(Role)

    using KeyedRowsModel::KeyedRowsModel;
    using KeyedRowsModel::setRows;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
