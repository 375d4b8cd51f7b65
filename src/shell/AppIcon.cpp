/*
 * Renders an SVG resource once for each listed pixel size and gathers the pixmaps in one QIcon, so
 * that a size in the list is served by its own drawing, not a scaled one.
 */
#include "shell/AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>

namespace {

QPixmap drawn(const QString &svg, int side)
{
    QPixmap pixmap(side, side);
    // A new pixmap's pixels are uninitialised; without this, what the SVG leaves uncovered would
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(svg).render(&painter);
    return pixmap;
}

QIcon drawnAtEverySize(const QString &svg, const QList<int> &sides)
{
    QIcon icon;
    for (const int side : sides) {
        icon.addPixmap(drawn(svg, side));
    }
    return icon;
}

} // namespace

const QList<int> &AppIcon::sizes()
{
    static const QList<int> sides {16, 22, 24, 32, 48, 64, 128, 256, 512};
    return sides;
}

QIcon AppIcon::application()
{
    return drawnAtEverySize(QStringLiteral(":/plendix/icons/plendix.svg"), sizes());
}

QIcon AppIcon::tray()
{
    return drawnAtEverySize(QStringLiteral(":/plendix/icons/plendix-tray.svg"), {16, 22, 24, 32, 48, 64});
}
