#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The colours of the glass call controls over the floating panel.
class GlassTokens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor pillFill MEMBER m_pillFill CONSTANT)
    Q_PROPERTY(QColor danger MEMBER m_danger CONSTANT)
    Q_PROPERTY(QColor dangerHover MEMBER m_dangerHover CONSTANT)
    Q_PROPERTY(QColor badgeFill MEMBER m_badgeFill CONSTANT)
    Q_PROPERTY(QColor ink MEMBER m_ink CONSTANT)
    Q_PROPERTY(QColor recordingDot MEMBER m_recordingDot CONSTANT)
    Q_PROPERTY(QColor shareBackdrop MEMBER m_shareBackdrop CONSTANT)

public:
    explicit GlassTokens(QObject *parent = nullptr);

    // The fill of a control's circle or square in each state.
    Q_INVOKABLE QColor fill(bool isActive, bool isDanger, bool isHovered) const;
    // Rounded squares round 0.28 × size to a whole point; circles are round.
    Q_INVOKABLE static double cornerRadius(double size, bool isSquare);

private:
    QColor m_pillFill;
    QColor m_danger;
    QColor m_dangerHover;
    QColor m_badgeFill;
    QColor m_ink;
    QColor m_recordingDot;
    QColor m_shareBackdrop;
};
