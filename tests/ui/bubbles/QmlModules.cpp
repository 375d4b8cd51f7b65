// The QML modules the bubbles and the floating panel load, made known to this
// test program once.
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallWindowPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_BubblesPlugin)
