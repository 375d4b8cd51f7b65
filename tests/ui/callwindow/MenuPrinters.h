#pragma once

#include "ui/kit/PlendixMenu.h"

#include <QString>
#include <QStringList>

// A menu as one line per entry, so a table of expected menus reads like the
// menu: "✓ title", "  title", "(disabled) title", "! title" (destructive), "—".
inline QStringList outline(const QList<PlendixMenuItem> &items)
{
    QStringList lines;
    for (const PlendixMenuItem &item : items) {
        if (item.kind == PlendixMenuItem::Kind::separator) {
            lines.append(QStringLiteral("—"));
            continue;
        }
        QString line = item.systemImage == QLatin1String("checkmark") ? QStringLiteral("✓ ")
            : item.systemImage.isEmpty()                              ? QStringLiteral("  ")
                                                                      : item.systemImage + QLatin1Char(' ');
        if (!item.isEnabled) {
            line = QStringLiteral("(disabled) ") + line.trimmed();
        }
        if (item.isDestructive) {
            line = QStringLiteral("! ") + line.trimmed();
        }
        lines.append(line + item.title);
    }
    return lines;
}
