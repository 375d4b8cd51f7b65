#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

// How timed work waits, for instance the call engine between knocks and
// between rejoin attempts. Only ever asked for a wait of a given length, so
// tests can run a schedule in virtual time or a shrunken real time.
using Sleeper = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

// Real waits, each scale times as long as asked (1: as asked).
Sleeper scaledSleep(double scale = 1.0);
