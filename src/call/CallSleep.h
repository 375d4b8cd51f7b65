#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

// How the call engine waits between knocks and between rejoin attempts. The
// engine only ever asks for a wait of a given length, so tests can run its
// schedule in virtual time or a shrunken real time.
using CallSleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

// Real waits, each scale times as long as asked (1: as asked).
CallSleep scaledSleep(double scale = 1.0);
