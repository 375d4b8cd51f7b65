#pragma once

#include <QCoroTask>

#include <chrono>

// Awaits work for at most limit: true when it ended in time. Work that
// outlasts the limit runs on unobserved.
QCoro::Task<bool> finishesWithin(QCoro::Task<> work, std::chrono::milliseconds limit);
