#pragma once

class QThread;

// The one thread where this process touches Qt Multimedia's audio: its device
// lists, inputs, outputs and sound effects. Qt Multimedia connects to the
// sound server on first use and again after every failure, on the thread it
// was first used from, and waits there for an answer (half a minute when the
// server hangs); any other thread that uses it meanwhile waits as long. So
// nothing on the main thread uses it: objects that do live on this thread.
namespace MultimediaThread {

// Started on first use; it ends with the application. Its event loop serves
// the objects that live there.
QThread *thread();

} // namespace MultimediaThread
