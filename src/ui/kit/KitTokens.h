/*
 * Copies the C++ design tokens into members that QML reads as properties of one singleton. Colours
 * pass through drawingColor() and shared durations through milliseconds(), while radii and bubble
 * sizes are taken as they are. The default initialisers fill the members when the object is built
 * and nothing here changes them afterwards, which is why the properties can be CONSTANT and need
 * no change signals. A new token needs both a member and a property naming it.
 */
#pragma once

#include "ui/kit/DrawingColor.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/WebColors.h"

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The design tokens as QML reads them: Tokens.accent, Tokens.radiusPanel,
// Tokens.durationFast (milliseconds, as QML animations count), and
// Tokens.font(family, size, weight) for the font-choice rule.
class KitTokens : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Tokens)
    QML_SINGLETON

    Q_PROPERTY(QColor bg MEMBER m_bg CONSTANT)
    Q_PROPERTY(QColor surface MEMBER m_surface CONSTANT)
    Q_PROPERTY(QColor elevated MEMBER m_elevated CONSTANT)
    Q_PROPERTY(QColor hover MEMBER m_hover CONSTANT)
    Q_PROPERTY(QColor faint MEMBER m_faint CONSTANT)
    Q_PROPERTY(QColor accent MEMBER m_accent CONSTANT)
    Q_PROPERTY(QColor success MEMBER m_success CONSTANT)
    Q_PROPERTY(QColor danger MEMBER m_danger CONSTANT)
    Q_PROPERTY(QColor warning MEMBER m_warning CONSTANT)
    Q_PROPERTY(QColor textPrimary MEMBER m_textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary MEMBER m_textSecondary CONSTANT)
    Q_PROPERTY(QColor textMuted MEMBER m_textMuted CONSTANT)
    Q_PROPERTY(QColor textDisabled MEMBER m_textDisabled CONSTANT)

    Q_PROPERTY(QColor webInkOnCard MEMBER m_webInkOnCard CONSTANT)
    Q_PROPERTY(QColor webRoomCard MEMBER m_webRoomCard CONSTANT)
    Q_PROPERTY(QColor webRoomCardHover MEMBER m_webRoomCardHover CONSTANT)
    Q_PROPERTY(QColor webCreateCard MEMBER m_webCreateCard CONSTANT)
    Q_PROPERTY(QColor webCreateCardHover MEMBER m_webCreateCardHover CONSTANT)
    Q_PROPERTY(QColor webCreateCardTitle MEMBER m_webCreateCardTitle CONSTANT)
    Q_PROPERTY(QColor webCreateCardTitleHover MEMBER m_webCreateCardTitleHover CONSTANT)
    Q_PROPERTY(QColor webCreateCardPlus MEMBER m_webCreateCardPlus CONSTANT)
    Q_PROPERTY(QColor webCreateCardPlusHover MEMBER m_webCreateCardPlusHover CONSTANT)
    Q_PROPERTY(QColor webOverflowChip MEMBER m_webOverflowChip CONSTANT)

    Q_PROPERTY(double radiusBubble MEMBER m_radiusBubble CONSTANT)
    Q_PROPERTY(double radiusPanel MEMBER m_radiusPanel CONSTANT)
    Q_PROPERTY(double radiusCard MEMBER m_radiusCard CONSTANT)
    Q_PROPERTY(double radiusButton MEMBER m_radiusButton CONSTANT)
    Q_PROPERTY(double radiusButtonSm MEMBER m_radiusButtonSm CONSTANT)
    Q_PROPERTY(double radiusButtonMd MEMBER m_radiusButtonMd CONSTANT)
    Q_PROPERTY(double radiusInput MEMBER m_radiusInput CONSTANT)

    Q_PROPERTY(double bubbleCompact MEMBER m_bubbleCompact CONSTANT)
    Q_PROPERTY(double bubbleNormal MEMBER m_bubbleNormal CONSTANT)
    Q_PROPERTY(double bubbleSpeaking MEMBER m_bubbleSpeaking CONSTANT)
    Q_PROPERTY(double bubbleExpanded MEMBER m_bubbleExpanded CONSTANT)

    Q_PROPERTY(int durationFast MEMBER m_durationFast CONSTANT)
    Q_PROPERTY(int durationBase MEMBER m_durationBase CONSTANT)
    Q_PROPERTY(int durationSlow MEMBER m_durationSlow CONSTANT)
    // Press feedback of buttons and the segmented control's slide.
    Q_PROPERTY(int durationPress MEMBER m_durationPress CONSTANT)
    Q_PROPERTY(int durationSegment MEMBER m_durationSegment CONSTANT)

public:
    // The parent defaults to null so that the QML engine can construct the singleton by itself.
    explicit KitTokens(QObject *parent = nullptr);

    // "Geist", "Geist Mono" or "Bricolage Grotesque" when bundled, else the
    // system font; size in logical pixels, weight as Font.Medium and friends.
    Q_INVOKABLE QFont font(const QString &family, double size, int weight) const;

private:
    // 0.25 becomes 250. Rounding matters because decimal fractions are not exact in binary: a
    // product just under a whole number would lose a millisecond if it were cut off. Being static,
    // it can serve the member initialisers below without relying on any other member.
    static int milliseconds(double seconds) { return qRound(seconds * 1000); }

    // drawingColor() is called without an opacity, so this and the colours below are opaque; a
    // translucent variant is made where the colour is used.
    QColor m_bg = drawingColor(Tokens::Colors::bg);
    QColor m_surface = drawingColor(Tokens::Colors::surface);
    QColor m_elevated = drawingColor(Tokens::Colors::elevated);
    QColor m_hover = drawingColor(Tokens::Colors::hover);
    QColor m_faint = drawingColor(Tokens::Colors::faint);
    QColor m_accent = drawingColor(Tokens::Colors::accent);
    QColor m_success = drawingColor(Tokens::Colors::success);
    QColor m_danger = drawingColor(Tokens::Colors::danger);
    QColor m_warning = drawingColor(Tokens::Colors::warning);
    // The nested Text group is flattened here, since QML sees one flat set of names: Text::primary
    // is read as textPrimary.
    QColor m_textPrimary = drawingColor(Tokens::Colors::Text::primary);
    QColor m_textSecondary = drawingColor(Tokens::Colors::Text::secondary);
    QColor m_textMuted = drawingColor(Tokens::Colors::Text::muted);
    QColor m_textDisabled = drawingColor(Tokens::Colors::Text::disabled);

    // The web colours come from functions rather than constants. Storing the results means each
    // function runs once per object, not each time a binding reads the property.
    QColor m_webInkOnCard = drawingColor(Web::inkOnCard());
    // GlassStyle takes its pill, popover and chevron fills from the same function, so a change to
    // that colour shows there too.
    QColor m_webRoomCard = drawingColor(Web::roomCard());
    // Hover colours are tokens of their own, not computed from the resting colour, so changing one
    // of a pair leaves the other as it was.
    QColor m_webRoomCardHover = drawingColor(Web::roomCardHover());
    QColor m_webCreateCard = drawingColor(Web::createCard());
    QColor m_webCreateCardHover = drawingColor(Web::createCardHover());
    QColor m_webCreateCardTitle = drawingColor(Web::createCardTitle());
    QColor m_webCreateCardTitleHover = drawingColor(Web::createCardTitleHover());
    QColor m_webCreateCardPlus = drawingColor(Web::createCardPlus());
    QColor m_webCreateCardPlusHover = drawingColor(Web::createCardPlusHover());
    QColor m_webOverflowChip = drawingColor(Web::overflowChip());

    // Radii and bubble sizes stay doubles, so a fractional value reaches QML without rounding.
    double m_radiusBubble = Tokens::Radii::bubble;
    double m_radiusPanel = Tokens::Radii::panel;
    double m_radiusCard = Tokens::Radii::card;
    double m_radiusButton = Tokens::Radii::button;
    double m_radiusButtonSm = Tokens::Radii::buttonSm;
    double m_radiusButtonMd = Tokens::Radii::buttonMd;
    double m_radiusInput = Tokens::Radii::input;

    double m_bubbleCompact = Tokens::BubbleSizes::compact;
    double m_bubbleNormal = Tokens::BubbleSizes::normal;
    double m_bubbleSpeaking = Tokens::BubbleSizes::speaking;
    double m_bubbleExpanded = Tokens::BubbleSizes::expanded;

    // The tokens count in seconds and these members are whole numbers, so the conversion must come
    // first: 0.2 stored directly would become 0 and the animation would be instant.
    int m_durationFast = milliseconds(Tokens::MotionDurations::fast);
    int m_durationBase = milliseconds(Tokens::MotionDurations::base);
    int m_durationSlow = milliseconds(Tokens::MotionDurations::slow);
    // This and the next value are already in milliseconds and must not go through milliseconds(),
    // which would turn 100 into 100000.
    int m_durationPress = 100;
    int m_durationSegment = 280;
};
