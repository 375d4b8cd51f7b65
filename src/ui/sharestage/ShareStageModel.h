#pragma once

#include "share/ScreenShare.h"
#include "ui/kit/KeyedRowsModel.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class CallSession;
Q_MOC_INCLUDE("call/CallSession.h")
class Localization;

// How a share's tile shows: in the grid, filling the stage, or as a thumbnail
// along the bottom of the pinned share.
enum class ShareTileRole { grid, spotlit, thumbnail };

// One share's tile.
struct ShareStageTile
{
    QString key; // the share's id
    QString participantName;
    ShareTileRole role = ShareTileRole::grid;
    // None: the layout gave the share no place, and it shows nothing.
    std::optional<QRectF> rect;
    // Thumbnails lie in front of the pinned share.
    bool isInFront = false;
    QString caption;
    QString buttonLabel;
    bool isButton = true;
    QPointer<MediaVideoTrack> track;
    std::optional<QSizeF> dimensions;

    bool operator==(const ShareStageTile &) const = default;
};

// The stage's tiles, one row per share, changed row by row.
class ShareTileList : public KeyedRowsModel<ShareStageTile>
{
    Q_OBJECT

public:
    enum Role {
        ShareIdRole = Qt::UserRole + 1,
        ParticipantNameRole,
        TrackRole,
        TileRoleRole,
        TileRectRole,
        HasRectRole,
        IsInFrontRole,
        CaptionRole,
        ButtonLabelRole,
        IsButtonRole,
    };

    using KeyedRowsModel::KeyedRowsModel;
    using KeyedRowsModel::setRows;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// What the screen-share stage shows of the call's shares: one row per share
// with its tile's place and look, the header's texts, and where the drawing
// canvas and the participant rail go. Pinning writes the call engine, which
// keeps the only state there is.
class ShareStageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QAbstractItemModel *tiles READ tiles CONSTANT)
    Q_PROPERTY(QSizeF stageSize READ stageSize WRITE setStageSize NOTIFY stageSizeChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY stageChanged)
    Q_PROPERTY(bool showsBackToGrid READ showsBackToGrid NOTIFY stageChanged)
    Q_PROPERTY(bool hasCanvas READ hasCanvas NOTIFY stageChanged)
    Q_PROPERTY(QString canvasShareId READ canvasShareId NOTIFY stageChanged)
    Q_PROPERTY(QSizeF canvasShareSize READ canvasShareSize NOTIFY stageChanged)
    Q_PROPERTY(QRectF canvasRect READ canvasRect NOTIFY stageChanged)
    Q_PROPERTY(QRectF railRect READ railRect NOTIFY stageChanged)

public:
    // Kept free of the grid on the right for the rail.
    static constexpr double kReservedRight = 260;
    static constexpr double kRailWidth = 200;
    static constexpr double kRailRightMargin = 9.6;
    static constexpr double kRailTop = 16;

    // The header and the layers over the tiles.
    struct Stage
    {
        QList<ShareStageTile> tiles;
        QString headline;
        bool showsBackToGrid = false;
        // Over the pinned share's tile, when it has one.
        std::optional<qsizetype> canvasIndex;
        QRectF railRect;

        bool operator==(const Stage &) const = default;
    };

    explicit ShareStageModel(QObject *parent = nullptr);

    static Stage stage(const QList<ScreenShare> &shares, std::optional<qsizetype> pinnedIndex, QSizeF size,
                       const Localization &localization);
    // The share's participant, and its label when it has one.
    static QString shareName(const ScreenShare &share, const Localization &localization);

    CallSession *session() const;
    void setSession(CallSession *session);
    QSizeF stageSize() const { return m_stageSize; }
    void setStageSize(QSizeF size);
    const Stage &current() const { return m_stage; }

    QString headline() const { return m_stage.headline; }
    bool showsBackToGrid() const { return m_stage.showsBackToGrid; }
    bool hasCanvas() const { return m_stage.canvasIndex.has_value(); }
    QString canvasShareId() const;
    QSizeF canvasShareSize() const;
    QRectF canvasRect() const;
    QRectF railRect() const { return m_stage.railRect; }

    QAbstractItemModel *tiles() const { return m_tiles; }

    // A tile's action: pins its share, or unpins it when it is the pinned one.
    Q_INVOKABLE void activate(int row);
    // Unpins, and switches drawing off once no share is shown pinned.
    Q_INVOKABLE void backToGrid();

signals:
    void sessionChanged();
    void stageSizeChanged();
    void stageChanged();

private:
    void rebuild();

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_sessionConnections;
    QSizeF m_stageSize;
    Stage m_stage;
    ShareTileList *m_tiles = nullptr;
};
