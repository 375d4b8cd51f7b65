#pragma once

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <memory>

// One QML snippet loaded into a shown offscreen window, with the kit's module
// importable. The snippet's root item fills the window.
class QmlScene
{
public:
    // importPaths: where the modules beside the kit's are found.
    explicit QmlScene(const QString &qml, QSize size = {400, 300}, const QStringList &importPaths = {});
    ~QmlScene();

    QQuickWindow &window() { return m_window; }
    QQuickItem *root() const { return m_root; }
    // The first item of that objectName under the root (the root included).
    QQuickItem *item(const QString &objectName) const;
    // The same under any item, through the visual tree: a Repeater's
    // delegates are not the QObject children of the item they sit in.
    static QQuickItem *findItem(QQuickItem *item, const QString &objectName);
    QString errors() const { return m_errors; }

    // Centre of an item in window coordinates.
    QPoint centreOf(const QQuickItem *item) const;
    void click(const QQuickItem *item);
    void clickAt(QPoint point);
    void pressKey(Qt::Key key);
    // The pixel at a point of the window, as drawn.
    QColor pixel(QPoint point);
    // Lets posted work (Qt.callLater, animations of zero length) run and the
    // layouts place their items.
    void settle();

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem *m_root = nullptr;
    QString m_errors;
};
