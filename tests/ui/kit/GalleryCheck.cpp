#include "ui/kit/Tokens.h"

#include <QColor>
#include <QDir>
#include <QImage>

#include <cstdio>

// Reads back the gallery's screenshots: each section must be there, as large
// as the gallery, on the background colour, and the first button of the
// buttons section must be drawn in the accent colour.
namespace {

bool near(QColor drawn, const PlendixColor &token)
{
    const QColor wanted = QColor::fromRgbF(float(token.red), float(token.green), float(token.blue));
    return std::abs(drawn.red() - wanted.red()) <= 2 && std::abs(drawn.green() - wanted.green()) <= 2
        && std::abs(drawn.blue() - wanted.blue()) <= 2;
}

int failures = 0;

void expect(bool condition, const QString &what)
{
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
        ++failures;
    }
}

} // namespace

int main()
{
    const QDir folder(QStringLiteral(PLENDIX_GALLERY_DIR));
    const QStringList sections {QStringLiteral("buttons"),    QStringLiteral("fields"),  QStringLiteral("modals"),
                                QStringLiteral("modalLarge"), QStringLiteral("avatars"), QStringLiteral("surfaces"),
                                QStringLiteral("flow"),       QStringLiteral("symbols")};
    for (const QString &section : sections) {
        const QImage image(folder.filePath(section + QStringLiteral(".png")));
        expect(!image.isNull(), section + QStringLiteral(" was written"));
        if (image.isNull()) {
            continue;
        }
        expect(image.size() == QSize(1100, 760), section + QStringLiteral(" has the gallery's size"));
        expect(near(image.pixelColor(4, 4), Tokens::Colors::bg), section + QStringLiteral(" is on the background"));
    }
    const QImage buttons(folder.filePath(QStringLiteral("buttons.png")));
    if (!buttons.isNull()) {
        expect(near(buttons.pixelColor(32, 40), Tokens::Colors::accent), QStringLiteral("the first button is accent"));
    }
    const QImage modals(folder.filePath(QStringLiteral("modals.png")));
    if (!modals.isNull()) {
        // The sm panel sits centred on its 500-wide stage; its middle is surface
        // under the backdrop's 60 % black.
        expect(!near(modals.pixelColor(30, 380), Tokens::Colors::surface),
               QStringLiteral("the backdrop dims its stage"));
    }
    std::printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
