#include "foundation/TextFormat.h"

#include <QFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// Where each character of `part` is drawn, left to right, in `sentence` laid
// out as one line of a left-to-right view.
QList<qreal> drawnAt(const QString &sentence, const QString &part)
{
    QTextLayout layout(sentence, QFont());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const qsizetype start = sentence.lastIndexOf(part);
    QList<qreal> positions;
    for (qsizetype index = start; index <= start + part.size(); ++index) {
        positions << line.cursorToX(int(index));
    }
    return positions;
}

// The words a view puts around someone's name read in their order however
// the name is written: a name that overrides the direction, or is right to
// left, turns itself only.
TEST(SentenceDirection, ANameTurnsNoWordsAroundIt)
{
    const QString names[] = {
        QStringLiteral("\u202Eevil"), QStringLiteral("\u202Bشريف"), QStringLiteral("שרה 12"),
        QStringLiteral("\u2067abc"),  QStringLiteral("Sam 🎉 Lee"),  QStringLiteral("a\u2069\u202E"),
    };
    const QString rest = QStringLiteral(" is sharing");
    for (const QString &name : names) {
        const QString sentence = TextFormat::apply(QStringLiteral("%@ is sharing"), {name}, QLocale::c());
        const QList<qreal> positions = drawnAt(sentence, rest);
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()) && positions.first() < positions.last())
            << name.toStdString() << ": " << testing::PrintToString(positions);
    }
}

} // namespace
