#pragma once

#include <QString>

// Starting the application at login: an XDG autostart entry in the user's
// configuration folder.
namespace LoginItem {

// The entry's path ("autostart/plendix.desktop" in the user's configuration).
QString entryPath();
bool isEnabled();
// True on success; a failure is logged ("login item change failed: …").
bool setEnabled(bool enabled);

} // namespace LoginItem
