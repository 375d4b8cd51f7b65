// The application's QML modules, made known to this test program.
#include "shell/QmlModules.h"
