#pragma once

#include <QString>

// Strips spaces (any Unicode space separator) and tabs at both ends, never
// line breaks: where a text's line breaks carry meaning, they stay.
QString trimSpacesAndTabs(const QString &text);
