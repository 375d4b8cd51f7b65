#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QSvgRenderer>
#include <QtQml/qqmlregistration.h>

// One symbol of the SymbolCatalog, tinted and scaled to the item's size.
class SymbolIcon : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // False for an unknown name, which draws nothing.
    Q_PROPERTY(bool valid READ isValid NOTIFY validChanged)

public:
    explicit SymbolIcon(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool isValid() const { return m_valid; }

    void paint(QPainter *painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void validChanged();

private:
    void reload();

    QString m_name;
    QColor m_color = Qt::white;
    QSvgRenderer m_renderer;
    bool m_valid = false;
};
