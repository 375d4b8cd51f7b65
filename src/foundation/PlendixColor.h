#pragma once

#include <QString>

// An sRGB colour, channels from 0 to 1. hex is the text the colour was made
// from and is not checked against the channels.
struct PlendixColor
{
    double red = 0;
    double green = 0;
    double blue = 0;
    QString hex;

    // Never fails: a text that is no hexadecimal number gives black, and
    // keeps its own (upper-cased) text.
    static PlendixColor fromHex(const QString &text);

    bool operator==(const PlendixColor &) const = default;
};
