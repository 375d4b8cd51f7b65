#pragma once

#include <QFont>
#include <QSet>
#include <QString>

// The three typefaces the application ships ("Geist", "Geist Mono",
// "Bricolage Grotesque") and the rule that picks them: a family that was
// registered is used at the requested size and weight, any other request
// gets the system font of that size and weight, so a missing file only costs
// its typeface.
class FontRegistry
{
public:
    // The desktop's colour emoji font (Debian: fonts-noto-color-emoji).
    static constexpr const char *kEmojiFamily = "Noto Color Emoji";

    // Registers every ".ttf" file of the folder once: after any family was
    // registered, later calls return the families at once. A file Qt refuses
    // is logged and skipped.
    QSet<QString> registerFolder(const QString &folder);

    const QSet<QString> &families() const { return m_families; }

    // Sizes are logical pixels; weight is a QFont::Weight value.
    QFont font(const QString &family, double size, int weight) const;

private:
    QSet<QString> m_families;
};

namespace PlendixFont {

// Where the build puts the bundled font files.
inline const QString bundledFontsFolder = QStringLiteral(":/plendix/fonts");

// The process-wide registry that every view reads; main thread only.
FontRegistry &registry();

// Called once at launch, before any window is built.
QSet<QString> registerBundledFonts(const QString &folder = bundledFontsFolder);

QFont font(const QString &family, double size, int weight);

} // namespace PlendixFont
