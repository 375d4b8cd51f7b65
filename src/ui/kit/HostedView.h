#pragma once

#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQuickView;

// A window of its own around one root view (a file of a compiled-in QML
// module), on the design's background so nothing lighter flashes before the
// first frame, centred on the screen. Closing it only hides it.
std::unique_ptr<QQuickView> makeHostedView(const QString &title, const QUrl &rootView, const QVariantMap &properties,
                                           QSize size);
