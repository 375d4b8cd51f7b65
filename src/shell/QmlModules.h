#pragma once

#include <QtQml/qqmlextensionplugin.h>

// The program's QML modules are linked in statically; the one translation
// unit of a program that includes this header makes them known to QML.
Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_WorkspaceWindowPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallWindowPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_BubblesPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_SettingsWindowPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_ShareStagePlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallViewPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_ShellPlugin)
