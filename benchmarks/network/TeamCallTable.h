#pragma once

#include "TeamCall.h"

#include <QList>
#include <QString>

// The benchmarked team calls as Markdown, ready for a note: one line per
// call and client (its people's figures pooled), then one per person, then
// how the figures compare with what a team call should cost.
QString teamCallTable(const QList<TeamCallResult> &calls);
