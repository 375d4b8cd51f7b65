/*
 * Turns window frames into text and back, and judges whether a frame read back can still be used.
 * An unreadable text needs no separate error, since its empty rectangle fails fits.
 */
#include "shell/WindowFrame.h"

#include <QRegularExpression>

QString WindowFrame::toString(const QRect &frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

QRect WindowFrame::fromString(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*\{\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*,\s*\{\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    // Decimals are accepted and rounded: "{{10.5, 20}, {800, 600}}" gives x 11.
    const auto number = [&match](int group) { return qRound(match.captured(group).toDouble()); };
    return QRect(number(1), number(2), number(3), number(4));
}

bool WindowFrame::fits(const QRect &frame, const QSize &minimum)
{
    return frame.width() >= minimum.width() && frame.height() >= minimum.height();
}

bool WindowFrame::isReachable(const QRect &frame, const QList<QRect> &screens)
{
    for (const QRect &screen : screens) {
        // Each screen is judged alone. On a screen 1920 wide, a frame 800 wide at x 1800 shows 120
        // and fails; at x 1700 it shows 220.
        const QRect visible = screen.intersected(frame);
        if (visible.top() == frame.top() && visible.width() >= kLeastVisible.width()
            && visible.height() >= kLeastVisible.height()) {
            return true;
        }
    }
    return false;
}
