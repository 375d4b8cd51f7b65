#pragma once

#include "shell/NotificationCentre.h"
#include "ui/settingswindow/NotificationPermission.h"

#include <memory>

// The notification cards' view of the desktop's permission, read through the
// notification centre: granted while a notification server answers, with the
// name it gives. The desktop has no settings of its own to send the user to.
std::unique_ptr<NotificationPermission> makeDesktopNotificationPermission(NotificationCentre &centre);
