#pragma once

#include "shell/NotificationCentre.h"
#include "ui/settings/NotificationPermission.h"

#include <memory>

// The notification cards' view of the desktop's permission, read through the
// notification centre. A desktop that answers has granted it; one that does
// not has no settings of its own to open, so opening them only logs.
std::unique_ptr<NotificationPermission> makeDesktopNotificationPermission(NotificationCentre &centre);
