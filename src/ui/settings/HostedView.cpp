/*
 * Builds a window around a QML root view: engine set-up first, then loading, sizing and centring.
 * The caller owns the result, which is not yet shown.
 */
#include "ui/settings/HostedView.h"

#include "ui/kit/Kit.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

namespace {

// The fractions are 15, 17 and 21 out of 255.
const QColor kBackground = QColor::fromRgbF(0.058824f, 0.066667f, 0.082353f);

} // namespace

std::unique_ptr<QQuickView> makeHostedView(const QString &title, const QString &rootView, const QVariantMap &properties,
                                           QSize size)
{
    auto view = std::make_unique<QQuickView>();
    view->setTitle(title);
    view->setColor(kBackground);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    Kit::prepareEngine(*view->engine());
    // Must come before setSource, which creates the root object.
    view->setInitialProperties(properties);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Plendix/Settings/") + rootView));
    // Load errors are only logged; the caller still gets a view, not null.
    for (const QQmlError &error : view->errors()) {
        qWarning().noquote() << error.toString();
    }
    view->resize(size);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size);
        // A 420 by 460 window in a free area of 1920 by 1040 at the origin lands at 750, 290.
        frame.moveCenter(screen->availableGeometry().center());
        view->setPosition(frame.topLeft());
    }
    return view;
}
