/*
 * Offers the drawing colours and line widths to QML and writes a pick to the session's roster. The
 * model keeps no copy of the choice: the roster's change signals are passed on as changed, upon
 * which QML reads the lists again with isChosen worked out anew. Without a session the automatic
 * colour and the factor 1.0 show as chosen, and picking does nothing.
 */
#include "ui/callwindow/DrawingToolsModel.h"

#include "call/CallSession.h"
#include "foundation/Localization.h"
#include "foundation/OKLCH.h"
#include "ui/kit/Connections.h"
#include "ui/kit/ViewLocalization.h"

#include <cmath>

DrawingToolsModel::DrawingToolsModel(QObject *parent)
    : QObject(parent)
{
    // The labels and the clear title are localized text, so they must be read again when the
    // localization changes.
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, &DrawingToolsModel::changed);
}

const QList<DrawingToolsModel::Width> &DrawingToolsModel::widthChoices()
{
    // The factors are about 0.526, 1 and 1.711, much further apart than kWidthTolerance, so one
    // current width never matches two choices.
    static const QList<Width> choices {
        {QStringLiteral("room.controls.widthThin"), 10.0 / 19.0, 4},
        {QStringLiteral("room.controls.widthMedium"), 1.0, 8},
        {QStringLiteral("room.controls.widthThick"), 32.5 / 19.0, 12},
    };
    return choices;
}

QColor DrawingToolsModel::swatchColour(double hue)
{
    const PlendixColor colour = OKLCH::color(kSwatchLightness, kSwatchChroma, hue);
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue));
}

bool DrawingToolsModel::isChosenHue(const std::optional<double> &swatch, const std::optional<double> &current)
{
    // Two empty values are equal, which marks the automatic swatch; an empty one never equals a
    // hue. Hues must match exactly, with no tolerance as for widths.
    return swatch == current;
}

bool DrawingToolsModel::isChosenWidth(double factor, double current)
{
    // Against the thin factor of about 0.526, a current 0.53 is some 0.004 away and counts as
    // thin, while 0.54 is some 0.014 away and does not.
    return std::abs(current - factor) < kWidthTolerance;
}

QString DrawingToolsModel::swatchLabel(const std::optional<double> &hue, const Localization &localization)
{
    if (!hue) {
        return localization.text(QStringLiteral("room.controls.autoColor"));
    }
    // Only the label is rounded to a whole number; the swatch keeps its exact hue, which
    // isChosenHue() relies on.
    return localization.format(QStringLiteral("room.controls.colorLabel"),
                               {QString::number(qint64(std::llround(*hue)))});
}

QString DrawingToolsModel::widthLabel(const Width &width, const Localization &localization)
{
    return localization.format(QStringLiteral("room.controls.lineLabel"), {localization.text(width.nameKey)});
}

void DrawingToolsModel::setSession(CallSession *session)
{
    // Setting the same session again must not connect to its roster a second time.
    if (session == m_session) {
        return;
    }
    // Otherwise a former session that is still alive would go on triggering changed here.
    disconnectAll(m_connections);
    m_session = session;
    if (session) {
        m_connections.append(
            connect(session->roster(), &CallRoster::drawingColourHueChanged, this, &DrawingToolsModel::changed));
        m_connections.append(
            connect(session->roster(), &CallRoster::drawingWidthFactorChanged, this, &DrawingToolsModel::changed));
    }
    emit sessionChanged();
    // The lists notify through changed, not sessionChanged, so both are needed for QML to show the
    // new session's choices.
    emit changed();
}

QVariantList DrawingToolsModel::swatches() const
{
    const Localization &localization = ViewLocalization::shared()->source();
    const std::optional<double> current = m_session ? m_session->roster()->drawingColourHue() : std::nullopt;
    QVariantList list;
    // The empty QVariant reaches QML as undefined, and chooseHue() turns it back into the
    // automatic colour.
    list.append(QVariantMap {{QStringLiteral("hue"), QVariant()},
                             {QStringLiteral("colour"), QColor()},
                             {QStringLiteral("label"), swatchLabel(std::nullopt, localization)},
                             {QStringLiteral("isChosen"), isChosenHue(std::nullopt, current)}});
    for (const double hue : OKLCH::participantHues) {
        list.append(QVariantMap {{QStringLiteral("hue"), hue},
                                 {QStringLiteral("colour"), swatchColour(hue)},
                                 {QStringLiteral("label"), swatchLabel(hue, localization)},
                                 {QStringLiteral("isChosen"), isChosenHue(hue, current)}});
    }
    return list;
}

QVariantList DrawingToolsModel::widths() const
{
    const Localization &localization = ViewLocalization::shared()->source();
    const double current = m_session ? m_session->roster()->drawingWidthFactor() : 1.0;
    QVariantList list;
    for (const Width &width : widthChoices()) {
        list.append(QVariantMap {{QStringLiteral("factor"), width.factor},
                                 {QStringLiteral("dot"), width.dot},
                                 {QStringLiteral("label"), widthLabel(width, localization)},
                                 {QStringLiteral("isChosen"), isChosenWidth(width.factor, current)}});
    }
    return list;
}

QVariantList DrawingToolsModel::wheelColours() const
{
    QVariantList colours;
    for (const double hue : OKLCH::participantHues) {
        colours.append(swatchColour(hue));
    }
    // The first colour stands at both ends so that the ring has no seam: six hues give seven
    // entries. front() needs at least one hue.
    colours.append(swatchColour(OKLCH::participantHues.front()));
    return colours;
}

QString DrawingToolsModel::clearTitle() const
{
    return ViewLocalization::shared()->source().text(QStringLiteral("room.controls.clearMyDrawings"));
}

void DrawingToolsModel::chooseHue(const QVariant &hue)
{
    if (!m_session) {
        return;
    }
    m_session->roster()->setDrawingColourHue(hue.isValid() && !hue.isNull() ? std::optional<double>(hue.toDouble())
                                                                            : std::nullopt);
}

void DrawingToolsModel::chooseWidth(double factor)
{
    if (m_session) {
        m_session->roster()->setDrawingWidthFactor(factor);
    }
}

void DrawingToolsModel::clearMyDrawings()
{
    if (m_session) {
        m_session->messages()->clearOwnDrawings();
    }
    // Asked for even without a session, so the tools close in either case.
    emit closeRequested();
}
