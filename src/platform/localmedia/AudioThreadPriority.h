#pragma once

// Sound is moved by threads that must run every few milliseconds: on a busy
// computer an ordinary thread waits behind every other runnable one, and
// the listener hears each wait as a gap. A thread that only moves samples
// asks to be scheduled ahead of ordinary work, as sound servers and their
// clients do: real-time where the process may ask for it itself, else
// through the desktop's RealtimeKit on the system bus (real-time, and a
// raised nice level should that be refused), else a raised nice level where
// the process's limits allow it. Where nothing is allowed the thread runs
// as before; nobody is told, as nothing is wrong with such a computer.
namespace AudioThreadPriority {

// Raises the calling thread; one raised already is left as it is. Never
// waits for RealtimeKit's answer.
void raiseCurrentThread();
// Raises the threads of the sound server's client library (libpulse's
// "threaded-ml"), which carry the sound between the pulse elements and the
// server and time the playout's clock: they only move sound, but the library
// never asks for them. For a pipeline with pulse elements that plays; a
// thread raised before is left as it is.
void raiseSoundServerThreads();

// Gives a raised calling thread back its ordinary scheduling, as it leaves
// sound for other work: GStreamer's streaming threads come from one pool
// and may next run a video encoder, which must never run ahead of the
// computer's other work.
void restoreCurrentThread();

} // namespace AudioThreadPriority
