/*
 * Lets the views call the bubble formulas without keeping any state: each size call builds a
 * short-lived BubbleGeometry or BubbleShotLayout with the inputs its formula needs and returns one
 * number. Colours are mixed in OKLCH, some from the bubble's hue and others from constants. The
 * text read aloud comes through the shared ViewLocalization, pulseNow() reads the clock and the
 * one-argument avatarAddress() the app environment, so those depend on more than their arguments.
 */
#include "ui/bubbles/BubbleStyle.h"

#include "foundation/AppEnvironment.h"
#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "foundation/OKLCH.h"
#include "ui/bubbles/BubbleDescription.h"
#include "ui/bubbles/BubbleGeometry.h"
#include "ui/bubbles/BubbleShotLayout.h"
#include "ui/kit/AvatarAddress.h"
#include "ui/kit/DrawingColor.h"
#include "ui/kit/Monogram.h"
#include "ui/kit/PlendixFont.h"
#include "ui/kit/ViewLocalization.h"

#include <QDateTime>

namespace {

// Suits only the measures that depend on the diameter alone; highlight, speech and pulse keep
// their defaults here, so ringWidth() and auraExtent() fill in their own.
BubbleGeometry sized(double size)
{
    return BubbleGeometry {.diameter = size};
}

QColor oklch(double lightness, double chroma, double hue, double opacity = 1)
{
    return drawingColor(OKLCH::color(lightness, chroma, hue), opacity);
}

} // namespace

BubbleStyle::BubbleStyle(QObject *parent)
    : QObject(parent)
{
}

double BubbleStyle::ringWidth(double size, bool isHighlighted)
{
    return BubbleGeometry {.diameter = size, .isHighlighted = isHighlighted}.ringWidth();
}

double BubbleStyle::auraExtent(double size, bool isHighlighted, bool isSpeaking, double pulse)
{
    // At size 100, speaking with pulse 1, the spread is 14.2 + 7.1 = 21.3, so the extent is 142.6.
    return BubbleGeometry {.diameter = size, .isHighlighted = isHighlighted, .isSpeaking = isSpeaking, .pulse = pulse}
        .auraExtent();
}

double BubbleStyle::rimChipDiameter(double size)
{
    return sized(size).rimChipDiameter();
}

double BubbleStyle::rimChipInset(double size)
{
    return sized(size).rimChipInset();
}

double BubbleStyle::screenChipDiameter(double size)
{
    return sized(size).screenChipDiameter();
}

double BubbleStyle::statusIconSize(double size)
{
    return sized(size).statusIconSize();
}

double BubbleStyle::handFontSize(double size)
{
    return sized(size).handFontSize();
}

double BubbleStyle::reactionFontSize(double size)
{
    return sized(size).reactionFontSize();
}

double BubbleStyle::labelFontSize(double size)
{
    return sized(size).labelFontSize();
}

double BubbleStyle::hoverNameFontSize(double size, const QString &name)
{
    return sized(size).hoverNameFontSize(graphemeCount(name));
}

QFont BubbleStyle::hoverNameFont(double size, const QString &name)
{
    const double pointSize = hoverNameFontSize(size, name);
    QFont font = PlendixFont::font(QStringLiteral("Bricolage Grotesque"), pointSize, QFont::Medium);
    // The spacing follows the size after clamping, so the tightening stays in proportion: a size
    // of 20 gives -0.2.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.01 * pointSize);
    return font;
}

double BubbleStyle::pulseNow()
{
    // A value for this instant only; an animation has to ask again for each step.
    return BubbleGeometry::pulseAt(QDateTime::currentDateTimeUtc());
}

QColor BubbleStyle::ringShadow(double hue, bool isSpeaking)
{
    return isSpeaking ? oklch(0.7, 0.18, hue) : QColor(Qt::black);
}

QColor BubbleStyle::shareChip(double hue)
{
    return oklch(0.62, 0.18, hue);
}

QColor BubbleStyle::microphoneChip()
{
    return oklch(0.65, 0.2, 28);
}

QColor BubbleStyle::mutedForYouChip()
{
    return oklch(0.72, 0.17, 70);
}

QColor BubbleStyle::connectionLostChip()
{
    return oklch(0.55, 0.21, 28);
}

// Same colour as mutedForYouChip(), but with constants of its own, so changing one leaves the
// other as it is.
QColor BubbleStyle::connectionPoorChip()
{
    return oklch(0.72, 0.17, 70);
}

QColor BubbleStyle::connectionPoorInk()
{
    return oklch(0.18, 0.03, 70);
}

QColor BubbleStyle::handCapsule()
{
    return oklch(0.78, 0.16, 70);
}

QColor BubbleStyle::chipRing()
{
    return oklch(0.14, 0.012, 280);
}

// The colour of chipRing() at 85 percent opacity, so a little of what lies behind shows through.
QColor BubbleStyle::labelCapsule()
{
    return oklch(0.14, 0.012, 280, 0.85);
}

QString BubbleStyle::description(const QString &displayName, bool isSpeaking, bool isMuted, bool isLocallyMuted,
                                 bool isScreenSharing, bool isHandRaised, const QString &reaction,
                                 int connectionQuality, bool isHighlighted)
{
    // An empty reaction must become nullopt here, because bubbleDescription() adds a phrase for
    // any reaction that is set, even an empty one. The quality is cast as it comes, so callers
    // must pass one of CallConnectionQuality's values.
    const BubbleFacts facts {
        .displayName = displayName,
        .isSpeaking = isSpeaking,
        .isMuted = isMuted,
        .isLocallyMuted = isLocallyMuted,
        .isScreenSharing = isScreenSharing,
        .isHandRaised = isHandRaised,
        .reaction = reaction.isEmpty() ? std::nullopt : std::optional(reaction),
        .connectionQuality = static_cast<CallConnectionQuality>(connectionQuality),
        .isHighlighted = isHighlighted,
    };
    return bubbleDescription(ViewLocalization::shared()->source(), facts);
}

double BubbleStyle::shotButtonSize(double diameter)
{
    return BubbleShotLayout {diameter}.buttonSize();
}

double BubbleStyle::shotGap(double diameter)
{
    return BubbleShotLayout {diameter}.gap();
}

double BubbleStyle::shotSymbolSize(double diameter)
{
    return BubbleShotLayout {diameter}.symbolSize();
}

double BubbleStyle::shotBadgeSide(double diameter)
{
    return BubbleShotLayout {diameter}.badgeSide();
}

double BubbleStyle::shotBadgeRadius(double diameter)
{
    return BubbleShotLayout {diameter}.badgeRadius();
}

double BubbleStyle::shotCountdownSize(double diameter)
{
    return BubbleShotLayout {diameter}.countdownSize();
}

// At diameter 200 this is 40 + 3 * 12 = 76.
double BubbleStyle::shotShadeHeight(double diameter)
{
    return BubbleShotLayout {diameter}.shadeHeight();
}

QString BubbleStyle::shotSpokenStatus(const BubbleShotState &state)
{
    return BubbleShotLayout::spokenStatus(ViewLocalization::shared()->source(), state);
}

QString BubbleStyle::countdownNumber(int remaining)
{
    return ViewLocalization::shared()->source().foundationLocale().toString(remaining);
}

QString BubbleStyle::monogram(const QString &displayName)
{
    return Monogram::of(displayName, 1);
}

QUrl BubbleStyle::avatarAddress(const QString &avatarKey)
{
    return avatarAddress(avatarKey, AppEnvironment::apiBaseURL());
}

QUrl BubbleStyle::avatarAddress(const QString &avatarKey, const QUrl &apiBaseURL)
{
    // An unresolved key becomes an empty QUrl, so views test for emptiness rather than handle an
    // optional.
    return AvatarAddress::resolve(avatarKey, apiBaseURL).value_or(QUrl());
}
