#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The one user-defaults store: an INI file named after the defaults suite in
// the user's configuration folder.
namespace PlendixDefaults {

// Opens the named suite, or the application's standard store when the name
// cannot name a file of its own.
std::unique_ptr<QSettings> open(const QString &suiteName);

// The process-wide store for the configured suite, opened at first use.
QSettings &store();

} // namespace PlendixDefaults
