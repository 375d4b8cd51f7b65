#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Where a line of text may break, by the same rules the text layout follows:
// between words in Latin and similar scripts, between characters in Chinese
// and Japanese.
class LineBreaks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The pieces a line never splits, without the spaces between them.
    Q_INVOKABLE static QStringList unbreakableRuns(const QString &text);
};
