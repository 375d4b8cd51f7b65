#pragma once

#include "call/Pen.h"
#include "ui/sharestage/StrokePictures.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class CallSession;
Q_MOC_INCLUDE("call/CallSession.h")

// The transparent layer over the pinned share: paints the share's strokes
// from the call's stroke store, fading each on time, and while drawing is
// switched on turns the local user's drags over it into strokes through its
// own pen. While drawing is off it takes no pointer input at all, so clicks
// reach whatever lies beneath. Stroke points are fractions of the share's
// picture as shown, so a stroke lands on the same spot for everybody.
class DrawingCanvas : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString shareId READ shareId WRITE setShareId NOTIFY shareIdChanged)
    // The share's video size in pixels; an empty size while it is unknown.
    Q_PROPERTY(QSizeF shareSize READ shareSize WRITE setShareSize NOTIFY shareSizeChanged)
    // Where the picture shows inside the canvas.
    Q_PROPERTY(QRectF contentRect READ contentRect NOTIFY contentRectChanged)
    Q_PROPERTY(bool isDrawingEnabled READ isDrawingEnabled NOTIFY isDrawingEnabledChanged)

public:
    explicit DrawingCanvas(QQuickItem *parent = nullptr);
    ~DrawingCanvas() override;

    CallSession *session() const;
    void setSession(CallSession *session);
    const QString &shareId() const { return m_shareId; }
    void setShareId(const QString &shareId);
    QSizeF shareSize() const { return m_shareSize; }
    void setShareSize(QSizeF size);
    QRectF contentRect() const;
    bool isDrawingEnabled() const;
    Pen &pen() { return m_pen; }
    const StrokePictures &pictures() const { return m_pictures; }

    void paint(QPainter *painter) override;

signals:
    void sessionChanged();
    void shareIdChanged();
    void shareSizeChanged();
    void contentRectChanged();
    void isDrawingEnabledChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void draw(QPointF at);
    void followDrawingSwitch();
    void strokesChanged();
    bool hasShownStrokes() const;
    QList<Stroke> shownStrokes() const;
    // Whether a frame now would differ from the last one painted: a stroke
    // faded on, or a burn-in claim lapsed, which the store does not tell.
    bool hasMovedOn() const;

    QPointer<CallSession> m_session;
    QString m_shareId;
    QSizeF m_shareSize;
    Pen m_pen;
    // Looks about every display frame while strokes show, and repaints when
    // the frame moved on, so fading is smooth without a timer per stroke.
    QTimer m_frames;
    StrokePictures m_pictures;
    QList<Stroke> m_paintedStrokes;
    QList<double> m_paintedFades;
    QList<QMetaObject::Connection> m_sessionConnections;
};
