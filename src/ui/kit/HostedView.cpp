/*
 * Builds a window around a root view and returns it unshown, owned by the caller. The import path,
 * the kit's engine setup and the initial properties must come before setSource(), which loads the
 * view and creates its root object.
 */
#include "ui/kit/HostedView.h"

#include "ui/kit/DrawingColor.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Tokens.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

std::unique_ptr<QQuickView> makeHostedView(const QString &title, const QUrl &rootView, const QVariantMap &properties,
                                           QSize size)
{
    auto view = std::make_unique<QQuickView>();
    view->setTitle(title);
    view->setColor(drawingColor(Tokens::Colors::bg));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    Kit::prepareEngine(*view->engine());
    view->setInitialProperties(properties);
    view->setSource(rootView);
    // A failed load is logged and the window is returned all the same.
    for (const QQmlError &error : view->errors()) {
        qWarning().noquote() << error.toString();
    }
    view->resize(size);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The available geometry leaves out areas such as a taskbar; with no screen, the position
        // is not set.
        QRect frame(QPoint(), size);
        frame.moveCenter(screen->availableGeometry().center());
        view->setPosition(frame.topLeft());
    }
    return view;
}
