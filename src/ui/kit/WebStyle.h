#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The look-up tables of WebControls as QML calls them, with sizes, variants,
// shapes and tones spelled as names ("md", "ghost", "circle", "neutral").
// An unknown name reads as the default ("md", "primary", "circle", "neutral").
class WebStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit WebStyle(QObject *parent = nullptr);

    Q_INVOKABLE double controlHeight(const QString &size) const;
    Q_INVOKABLE double buttonPadding(const QString &size) const;
    Q_INVOKABLE double buttonRadius(const QString &size) const;
    Q_INVOKABLE double buttonTitleSize(const QString &size) const;
    Q_INVOKABLE double buttonSymbolSize(const QString &size) const;
    Q_INVOKABLE double iconSymbolSize(const QString &size) const;
    Q_INVOKABLE double iconRadius(const QString &size, const QString &shape) const;

    Q_INVOKABLE QColor buttonFill(const QString &variant, bool hovered, bool enabled) const;
    Q_INVOKABLE QColor buttonForeground(const QString &variant, bool hovered, bool enabled) const;
    Q_INVOKABLE QColor buttonFocusRing(const QString &variant) const;
    Q_INVOKABLE QColor iconFill(const QString &tone, bool hovered) const;
    Q_INVOKABLE QColor iconForeground(const QString &tone, bool hovered) const;
    Q_INVOKABLE QColor inputRing(bool hasError, bool focused) const;
};
