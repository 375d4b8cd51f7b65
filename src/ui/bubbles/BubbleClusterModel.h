#pragma once

#include "call/CallSession.h"
#include "ui/bubbles/FloatingTileModel.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// Everything the floating panel's view works out from the call and its own
// size: the tile scale, which tiles show, where the row sits, where the
// controls go around it, the page arrows, the status layer and whether the
// controls are mounted. The view only places what this says.
class BubbleClusterModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal height READ height WRITE setHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool startsRevealed READ startsRevealed WRITE setStartsRevealed NOTIFY hoverChanged)
    Q_PROPERTY(FloatingTileModel *tiles READ tiles CONSTANT)
    Q_PROPERTY(int tileCount READ tileCount NOTIFY layoutChanged)
    Q_PROPERTY(int offset READ offset NOTIFY layoutChanged)
    Q_PROPERTY(int maximumOffset READ maximumOffset NOTIFY layoutChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY layoutChanged)
    Q_PROPERTY(qreal tileSize READ tileSize NOTIFY layoutChanged)
    Q_PROPERTY(qreal gap READ gap NOTIFY layoutChanged)
    Q_PROPERTY(qreal rowStart READ rowStart NOTIFY layoutChanged)
    Q_PROPERTY(qreal rowEnd READ rowEnd NOTIFY layoutChanged)
    Q_PROPERTY(qreal leaveButtonLeft READ leaveButtonLeft NOTIFY layoutChanged)
    Q_PROPERTY(qreal topPillRight READ topPillRight NOTIFY layoutChanged)
    Q_PROPERTY(qreal pagerRight READ pagerRight NOTIFY layoutChanged)
    Q_PROPERTY(qreal pagerTop READ pagerTop NOTIFY layoutChanged)
    Q_PROPERTY(qreal bottomPillShift READ bottomPillShift NOTIFY layoutChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY layoutChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY layoutChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isRejoining READ isRejoining NOTIFY statusChanged)
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY hoverChanged)
    Q_PROPERTY(bool isChromeMounted READ isChromeMounted NOTIFY hoverChanged)
    Q_PROPERTY(qreal rowTop READ rowTop CONSTANT)
    Q_PROPERTY(qreal bottomPillMargin READ bottomPillMargin CONSTANT)
    Q_PROPERTY(int chromeLinger READ chromeLinger CONSTANT)

public:
    enum class Status { none, reconnecting, sameRoomNotice };
    Q_ENUM(Status)

    static constexpr qreal kRowTop = 40;
    static constexpr qreal kControlsOutset = 14;
    // The least room between the leave button and the top pill, badges
    // (which stand out of their buttons) included.
    static constexpr qreal kControlsSpacing = 12;
    static constexpr qreal kControlsTop = 14;
    // The first bubble's status chips stand this far out of its square, and
    // the leave button keeps this much more space from them.
    static constexpr qreal kStatusChipOverhang = 2;
    static constexpr qreal kStatusChipClearance = 6;
    static constexpr qreal kBottomPillMargin = 10;
    static constexpr qreal kPagerHalfHeight = 18;
    static constexpr int kChromeLinger = 120;

    explicit BubbleClusterModel(QObject *parent = nullptr);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    qreal height() const { return m_height; }
    void setHeight(qreal height);
    bool startsRevealed() const { return m_startsRevealed; }
    void setStartsRevealed(bool startsRevealed);

    FloatingTileModel *tiles() { return &m_tiles; }
    int tileCount() const { return int(m_row.size()); }
    int visibleCount() const;
    int offset() const;
    int maximumOffset() const;
    qreal scale() const;
    qreal tileSize() const;
    qreal gap() const;
    qreal rowStart() const;
    qreal rowEnd() const;
    qreal leaveButtonLeft() const;
    qreal topPillRight() const;
    qreal pagerRight() const;
    qreal pagerTop() const;
    qreal bottomPillShift() const;
    // Where a bottom pill of that width starts, leaving room at its left
    // for a leave button of that side where the panel is wide enough.
    Q_INVOKABLE qreal bottomPillX(qreal pillWidth, qreal leaveSide = 0) const;
    // The leave button's left edge and the top pill's right margin: outside the
    // row's ends, but never over each other.
    Q_INVOKABLE qreal leaveButtonX(qreal leaveWidth, qreal pillWidth) const;
    Q_INVOKABLE qreal topPillMargin(qreal leaveWidth, qreal pillWidth) const;
    // Where the leave button goes: left of the bottom pill, level with it,
    // where the panel leaves room; otherwise at the top left, clear of the
    // top pill and of the first bubble's status chips (the share badge among
    // them); where the panel's edge leaves no room left of the chips, they
    // move down instead (statusRowDrop).
    Q_INVOKABLE QPointF leavePlace(qreal leaveSide, qreal topPillWidth, qreal bottomPillWidth,
                                   qreal bottomPillHeight) const;
    // How far the first bubble's status chips move down, below a leave button
    // at that place that the panel's width leaves over them; 0 where it keeps
    // clear of them.
    Q_INVOKABLE qreal statusRowDrop(QPointF leavePlace, qreal leaveSide) const;
    bool canGoBack() const { return offset() > 0; }
    bool canGoForward() const { return offset() < maximumOffset(); }
    Status status() const;
    bool isRejoining() const;
    bool isHovered() const { return m_isHovered; }
    bool isChromeMounted() const { return m_isChromeMounted; }
    static qreal rowTop() { return kRowTop; }
    static qreal bottomPillMargin() { return kBottomPillMargin; }
    static int chromeLinger() { return kChromeLinger; }

    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    // The pointer entered or left the panel: entering mounts the controls
    // at once; leaving unmounts them once the pointer has stayed away for
    // kChromeLinger milliseconds.
    Q_INVOKABLE void setHovered(bool isHovered);

signals:
    void sessionChanged();
    void layoutChanged();
    void statusChanged();
    void hoverChanged();

private:
    void rebuild();
    void setOffset(int offset);
    qreal contentWidth() const;

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_connections;
    QList<FloatingTileItem> m_row;
    FloatingTileModel m_tiles;
    qreal m_width = 0;
    qreal m_height = 0;
    int m_offset = 0;
    bool m_startsRevealed = false;
    bool m_isHovered = false;
    bool m_isChromeMounted = false;
    QTimer m_unmount;
};
