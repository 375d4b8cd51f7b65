/*
 * Turns off every Qt logging category through one process-wide wildcard rule.
 */
#include "FuzzCheck.h"

#include <QLoggingCategory>

void FuzzCheck::quietLogging()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
}
