#include <QtQml/qqmlextensionplugin.h>

// The modules the bubble field's faces come from, linked in statically.
Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallWindowPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_BubblesPlugin)
