#pragma once

#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

// The sequence numbers a NACK's entries ask for again (RFC 4585 6.2.1: each
// four bytes, a number and a mask of the sixteen after it, in order); a
// trailing part of an entry is not read.
QList<quint16> nackedSequences(QByteArrayView entries);
