#pragma once

#include "call/BubbleShot.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What a bubble's views ask of C++: every length and colour that follows from
// a bubble's size and hue, the text read aloud for it, its monogram and the
// address of its avatar. Sizes in points, hues in degrees.
class BubbleStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit BubbleStyle(QObject *parent = nullptr);

    Q_INVOKABLE static double ringWidth(double size, bool isHighlighted);
    Q_INVOKABLE static double auraExtent(double size, bool isHighlighted, bool isSpeaking, double pulse);
    Q_INVOKABLE static double rimChipDiameter(double size);
    Q_INVOKABLE static double rimChipInset(double size);
    Q_INVOKABLE static double screenChipDiameter(double size);
    Q_INVOKABLE static double statusIconSize(double size);
    Q_INVOKABLE static double handFontSize(double size);
    Q_INVOKABLE static double reactionFontSize(double size);
    Q_INVOKABLE static double labelFontSize(double size);
    // Counts the name's user-perceived characters.
    Q_INVOKABLE static double hoverNameFontSize(double size, const QString &name);
    // Medium Bricolage Grotesque (or the system font) at that size, set a
    // hundredth of its size tighter.
    Q_INVOKABLE static QFont hoverNameFont(double size, const QString &name);
    // The pulse of a speaking bubble now.
    Q_INVOKABLE static double pulseNow();

    Q_INVOKABLE static QColor ringShadow(double hue, bool isSpeaking);
    Q_INVOKABLE static QColor shareChip(double hue);
    Q_INVOKABLE static QColor microphoneChip();
    Q_INVOKABLE static QColor mutedForYouChip();
    Q_INVOKABLE static QColor connectionLostChip();
    Q_INVOKABLE static QColor connectionPoorChip();
    Q_INVOKABLE static QColor connectionPoorInk();
    Q_INVOKABLE static QColor handCapsule();
    // The dark ring that sets a chip off the bubble, and the label's capsule.
    Q_INVOKABLE static QColor chipRing();
    Q_INVOKABLE static QColor labelCapsule();

    // connectionQuality as CallConnectionQuality counts; an empty reaction is
    // none. Reads the views' localisation.
    Q_INVOKABLE static QString description(const QString &displayName, bool isSpeaking, bool isMuted,
                                           bool isLocallyMuted, bool isScreenSharing, bool isHandRaised,
                                           const QString &reaction, int connectionQuality, bool isHighlighted);
    // The photo overlay's sizes on a bubble of diameter d, and the sentence
    // it is read as.
    Q_INVOKABLE static double shotButtonSize(double diameter);
    Q_INVOKABLE static double shotGap(double diameter);
    Q_INVOKABLE static double shotSymbolSize(double diameter);
    Q_INVOKABLE static double shotBadgeSide(double diameter);
    Q_INVOKABLE static double shotBadgeRadius(double diameter);
    Q_INVOKABLE static double shotCountdownSize(double diameter);
    Q_INVOKABLE static double shotShadeHeight(double diameter);
    Q_INVOKABLE static QString shotSpokenStatus(const BubbleShotState &state);
    // The number in the language's digits.
    Q_INVOKABLE static QString countdownNumber(int remaining);

    Q_INVOKABLE static QString monogram(const QString &displayName);
    // Resolved against the service's API address; empty when the key names
    // no picture that may be fetched.
    Q_INVOKABLE static QUrl avatarAddress(const QString &avatarKey);
    static QUrl avatarAddress(const QString &avatarKey, const QUrl &apiBaseURL);
};
