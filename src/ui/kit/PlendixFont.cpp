#include "ui/kit/PlendixFont.h"

#include "foundation/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

QSet<QString> FontRegistry::registerFolder(const QString &folder)
{
    if (!m_families.isEmpty()) {
        return m_families;
    }
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const int id = QFontDatabase::addApplicationFont(QDir(folder).filePath(file));
        if (id < 0) {
            // Qt gives no reason for a refusal, only the refusal itself.
            Log::write(Log::Category::app,
                       QStringLiteral("font %1 failed to register (the font database refused it)").arg(file));
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            m_families.insert(family);
        }
    }
    return m_families;
}

QFont FontRegistry::font(const QString &family, double size, int weight) const
{
    QFont font = QGuiApplication::font();
    if (m_families.contains(family)) {
        // Emoji come from the colour emoji font before any system fallback:
        // the first fallback with a heart or a face would draw it as a black
        // outline, unreadable on the dark views. Only behind a family that is
        // really there: a list that starts with an alias would start with the
        // emoji font.
        font = QFont(family);
        font.setFamilies({family, QString::fromLatin1(kEmojiFamily)});
    }
    font.setPixelSize(qRound(size));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

FontRegistry &PlendixFont::registry()
{
    static FontRegistry registry;
    return registry;
}

QSet<QString> PlendixFont::registerBundledFonts(const QString &folder)
{
    return registry().registerFolder(folder);
}

QFont PlendixFont::font(const QString &family, double size, int weight)
{
    return registry().font(family, size, weight);
}
