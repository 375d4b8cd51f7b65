#pragma once

#include "call/CallSession.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Localization;

// The drawing tools' choices (the automatic colour, six hues, three line
// widths) and which of them is the engine's current one. The choices live in
// the engine, which the next stroke reads.
class DrawingToolsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    // Each as {hue (undefined for the automatic one), colour, label, isChosen}.
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY changed)
    // Each as {factor, dot, label, isChosen}.
    Q_PROPERTY(QVariantList widths READ widths NOTIFY changed)
    // The automatic swatch's ring of hues, in order and closing on the first.
    Q_PROPERTY(QVariantList wheelColours READ wheelColours CONSTANT)
    Q_PROPERTY(QString clearTitle READ clearTitle NOTIFY changed)

public:
    struct Width
    {
        QString nameKey;
        double factor;
        double dot;
    };

    static constexpr double kSwatchLightness = 0.72;
    static constexpr double kSwatchChroma = 0.19;
    // Width factors closer than this to a choice count as that choice.
    static constexpr double kWidthTolerance = 0.01;

    static const QList<Width> &widthChoices();
    static QColor swatchColour(double hue);
    static bool isChosenHue(const std::optional<double> &swatch, const std::optional<double> &current);
    static bool isChosenWidth(double factor, double current);
    static QString swatchLabel(const std::optional<double> &hue, const Localization &localization);
    static QString widthLabel(const Width &width, const Localization &localization);

    explicit DrawingToolsModel(QObject *parent = nullptr);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    QVariantList swatches() const;
    QVariantList widths() const;
    QVariantList wheelColours() const;
    QString clearTitle() const;

    // An undefined hue picks the automatic colour.
    Q_INVOKABLE void chooseHue(const QVariant &hue);
    Q_INVOKABLE void chooseWidth(double factor);
    // Clears the user's own strokes for everyone, then asks to close.
    Q_INVOKABLE void clearMyDrawings();

signals:
    void sessionChanged();
    void changed();
    void closeRequested();

private:
    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_connections;
};
