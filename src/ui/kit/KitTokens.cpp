/*
 * Forwards font requests from QML to PlendixFont; the other tokens are plain members filled in the
 * header.
 */
#include "ui/kit/KitTokens.h"

#include "ui/kit/PlendixFont.h"

KitTokens::KitTokens(QObject *parent)
    : QObject(parent)
{
}

QFont KitTokens::font(const QString &family, double size, int weight) const
{
    return PlendixFont::font(family, size, weight);
}
