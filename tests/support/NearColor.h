#pragma once

#include <QColor>
#include <QtGlobal>

// Colours as a picture's scaling and compression leave them.
inline bool near(QColor actual, QColor expected)
{
    return qAbs(actual.red() - expected.red()) < 24 && qAbs(actual.green() - expected.green()) < 24
        && qAbs(actual.blue() - expected.blue()) < 24;
}
