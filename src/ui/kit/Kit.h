#pragma once

class QQmlEngine;

namespace Kit {

// Lets the engine find the QML modules compiled into the program and the
// pictures bundled with it.
void prepareEngine(QQmlEngine &engine);

// What the application does once at launch, before any window is built:
// registers the bundled fonts and starts watching for keyboard use.
void startUp();

} // namespace Kit
