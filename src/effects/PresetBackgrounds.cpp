/*
 * Paints the preset backgrounds with QPainter, choosing the picture by its id. Each one starts as
 * a vertical gradient from canvas(), over which glowing circles or simple shapes are drawn from
 * back to front. Many coordinates in the office and the forest are fixed numbers for 1920 by 1080,
 * so changing kWidth or kHeight would not scale them.
 */
#include "effects/PresetBackgrounds.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace {

QImage canvas(const QColor &top, const QColor &bottom)
{
    QImage image(PresetBackgrounds::kWidth, PresetBackgrounds::kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, top);
    sky.setColorAt(1, bottom);
    painter.fillRect(image.rect(), sky);
    return image;
}

// Soft out-of-focus lights, placed by a fixed sequence so the picture is the
// same on every run.
void bokeh(QImage &image, const QColor &light, int count)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    unsigned seed = 7;
    for (int i = 0; i < count; ++i) {
        // The unsigned seed wraps around on overflow, which is well defined. Each draw shifts out
        // the low eight bits, because the low bits of such a sequence repeat after a few steps.
        seed = seed * 1103515245U + 12345U;
        const double x = (seed >> 8) % unsigned(image.width());
        seed = seed * 1103515245U + 12345U;
        const double y = (seed >> 8) % unsigned(image.height());
        seed = seed * 1103515245U + 12345U;
        // Between 40 and 159 pixels.
        const double radius = 40 + (seed >> 8) % 120;
        QColor centre = light;
        centre.setAlphaF(0.35);
        QColor edge = light;
        // The edge keeps the light's colour at zero opacity, so the glow fades out without a
        // visible rim.
        edge.setAlphaF(0);
        QRadialGradient glow(x, y, radius);
        glow.setColorAt(0, centre);
        glow.setColorAt(1, edge);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(x, y), radius, radius);
    }
}

QImage office()
{
    QImage image = canvas(QColor(0xe9, 0xe4, 0xdc), QColor(0xc9, 0xc0, 0xb3));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A window of four panes with daylight, a shelf and a floor line.
    const QRectF window(220, 160, 620, 520);
    QLinearGradient daylight(window.topLeft(), window.bottomLeft());
    daylight.setColorAt(0, QColor(0xcf, 0xe3, 0xf2));
    daylight.setColorAt(1, QColor(0xf4, 0xf6, 0xf2));
    painter.fillRect(window, daylight);
    painter.setPen(QPen(QColor(0x8a, 0x7f, 0x72), 14));
    painter.drawRect(window);
    painter.drawLine(window.center().x(), window.top(), window.center().x(), window.bottom());
    painter.drawLine(window.left(), window.center().y(), window.right(), window.center().y());
    painter.fillRect(QRectF(1180, 420, 560, 22), QColor(0x7b, 0x5e, 0x45));
    const QColor books[] = {QColor(0x3f, 0x5f, 0x7a), QColor(0xa6, 0x4b, 0x3c), QColor(0x5e, 0x7d, 0x4f),
                            QColor(0xd0, 0xa3, 0x4a), QColor(0x4a, 0x45, 0x60)};
    for (int i = 0; i < 9; ++i) {
        // Uneven but repeatable heights from 120 to 179: the first four books get 120, 157, 134
        // and 171. Subtracting the height from 420 stands each book on the shelf's top.
        const double height = 120 + (i * 37) % 60;
        painter.fillRect(QRectF(1210 + i * 46, 420 - height, 38, height), books[i % 5]);
    }
    painter.fillRect(QRectF(0, 900, image.width(), 180), QColor(0xa8, 0x9b, 0x8a));
    return image;
}

QImage forest()
{
    QImage image = canvas(QColor(0xcf, 0xe6, 0xd4), QColor(0x3e, 0x6b, 0x48));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Three rows of fir trees, paler in the distance.
    const QColor rows[] = {QColor(0x8f, 0xb8, 0x98), QColor(0x5a, 0x8a, 0x63), QColor(0x2f, 0x55, 0x3a)};
    for (int row = 0; row < 3; ++row) {
        painter.setBrush(rows[row]);
        const double base = 620 + row * 200;
        const double height = 380 + row * 120;
        // Starting at -1 covers the left edge, where a shifted row would leave a gap: row 1 begins
        // at -160 + 70 = -90. Trees are 180 wide at a step of 160, so neighbours overlap by 20.
        for (int i = -1; i < 14; ++i) {
            const double x = i * 160 + (row * 70) % 160;
            const QPointF tree[] = {{x, base}, {x + 90, base - height}, {x + 180, base}};
            painter.drawPolygon(tree, 3);
        }
        // Fills the ground from this row down to the bottom edge; the next, darker row is then
        // painted over it.
        painter.drawRect(QRectF(0, base, image.width(), image.height() - base));
    }
    return image;
}

} // namespace

QImage PresetBackgrounds::paint(const QString &id)
{
    if (id == QLatin1String("office")) {
        return office();
    }
    if (id == QLatin1String("warm")) {
        QImage image = canvas(QColor(0xf6, 0xb1, 0x7a), QColor(0xb4, 0x4a, 0x52));
        bokeh(image, QColor(0xff, 0xe2, 0xb0), 28);
        return image;
    }
    if (id == QLatin1String("cool")) {
        QImage image = canvas(QColor(0x8e, 0xc5, 0xe8), QColor(0x2c, 0x4f, 0x8a));
        bokeh(image, QColor(0xd8, 0xf1, 0xff), 28);
        return image;
    }
    if (id == QLatin1String("forest")) {
        return forest();
    }
    return {};
}
