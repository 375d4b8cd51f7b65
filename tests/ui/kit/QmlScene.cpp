/*
 * Loads a QML snippet with an engine of its own, puts the root item into a shown window and gives
 * tests lookup, input and pixels. The constructor does all the set-up. When the snippet yields no
 * QQuickItem, root() stays null and the window is not shown, so callers check root() and print
 * errors() before going on. The mouse and key helpers end in settle(), so their effects have had a
 * chance to reach the scene.
 */
#include "ui/kit/QmlScene.h"

#include "ui/kit/Kit.h"

#include <QImage>
#include <QQmlComponent>
#include <QTest>
#include <QtQuickTest/quicktest.h>

QmlScene::QmlScene(const QString &qml, QSize size, const QStringList &importPaths)
{
    Kit::prepareEngine(m_engine);
    for (const QString &path : importPaths) {
        m_engine.addImportPath(path);
    }
    QQmlComponent component(&m_engine);
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/scene.qml")));
    QObject *object = component.create();
    m_errors = component.errorString();
    m_root = qobject_cast<QQuickItem *>(object);
    if (!m_root) {
        // The snippet may have produced an object that is no item, which nothing else would
        // delete.
        delete object;
        return;
    }
    m_window.resize(size);
    m_root->setParentItem(m_window.contentItem());
    m_root->setSize(size);
    m_window.show();
    if (!QTest::qWaitForWindowExposed(&m_window)) {
        m_errors += QStringLiteral("the window was never exposed");
    }
    settle();
}

QmlScene::~QmlScene()
{
    // Being shown in the window does not make the window its owner. Members are destroyed after
    // this body, so the root goes while engine and window still exist.
    delete m_root;
}

QQuickItem *QmlScene::findItem(QQuickItem *item, const QString &objectName)
{
    if (item->objectName() == objectName) {
        return item;
    }
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

QQuickItem *QmlScene::item(const QString &objectName) const
{
    return m_root ? findItem(m_root, objectName) : nullptr;
}

QPoint QmlScene::centreOf(const QQuickItem *item) const
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void QmlScene::click(const QQuickItem *item)
{
    // A layout places its items when the window next polishes; until then an
    // item's centre is where it was before, or nowhere.
    QQuickTest::qWaitForPolish(&m_window);
    clickAt(centreOf(item));
}

void QmlScene::clickAt(QPoint point)
{
    QTest::mouseClick(&m_window, Qt::LeftButton, Qt::NoModifier, point);
    settle();
}

void QmlScene::pressKey(Qt::Key key)
{
    QTest::keyClick(&m_window, key);
    settle();
}

QColor QmlScene::pixel(QPoint point)
{
    return m_window.grabWindow().pixelColor(point);
}

void QmlScene::settle()
{
    QCoreApplication::processEvents();
    QTest::qWait(1);
    QCoreApplication::processEvents();
    QQuickTest::qWaitForPolish(&m_window);
}
