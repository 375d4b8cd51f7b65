#pragma once

#include <QString>

// Shows a file in the desktop's file manager, selected in its folder.
namespace FileReveal {

void show(const QString &path);

} // namespace FileReveal
