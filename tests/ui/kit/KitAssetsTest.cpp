/*
 * Checks that the fonts, symbols and pictures bundled with the kit can be found and drawn, and
 * that bad input is skipped or gives an empty result. Tests that care about logging create a
 * LogLines right before the calls they watch and then count the captured lines. Each font test
 * makes its own FontRegistry, because a registry remembers the result of its first successful
 * registration.
 */
#include "support/QtPrinters.h"
#include "support/TempHome.h"
#include "ui/kit/BundledPictureProvider.h"
#include "ui/kit/Kit.h"
#include "ui/kit/PlendixFont.h"
#include "ui/kit/SymbolCatalog.h"

#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Captures the application's log lines for as long as it lives, by replacing Qt's message handler
// and putting the former one back at the end. The handler is a plain function pointer with no room
// for an object, so the lines are kept in a static list, which each new instance empties. Copying
// is forbidden because each copy would restore the handler again when destroyed.
class LogLines
{
public:
    LogLines()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&LogLines::capture);
    }
    ~LogLines() { qInstallMessageHandler(m_previous); }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // Messages of other categories are dropped, not passed on to the former handler, so the
        // counts in the tests speak only of this one.
        if (qstrcmp(context.category, "plendix.app") == 0) {
            lines().append(message);
        }
    }

    QtMessageHandler m_previous = nullptr;
};

TEST(PlendixFont, RegistersTheThreeBundledFamilies)
{
    FontRegistry registry;
    const QSet<QString> families = registry.registerFolder(PlendixFont::bundledFontsFolder);
    for (const char *family : {"Geist", "Geist Mono", "Bricolage Grotesque"}) {
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;
    }
    const QFont title = registry.font(QStringLiteral("Bricolage Grotesque"), 18, QFont::DemiBold);
    // QFontInfo describes the font that was actually matched, while QFont only repeats what was
    // requested. A missing family or face would therefore show here and not in title.
    EXPECT_EQ(QFontInfo(title).family(), QStringLiteral("Bricolage Grotesque"));
    EXPECT_EQ(QFontInfo(title).weight(), QFont::DemiBold) << "the semibold face is there";
    EXPECT_EQ(title.pixelSize(), 18);
}

TEST(PlendixFont, AMissingFamilyGivesTheSystemFontOfThatSizeAndWeight)
{
    // Nothing is registered in this registry, so it knows no family. The fallback must keep the
    // size and weight asked for and replace only the family.
    FontRegistry registry;
    const QFont font = registry.font(QStringLiteral("Geist Mono"), 12, QFont::Medium);
    EXPECT_EQ(font.family(), QGuiApplication::font().family());
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(font.weight(), QFont::Medium);
}

TEST(PlendixFont, ADamagedFileIsLoggedAndSkippedAndASecondCallRegistersNothing)
{
    TempHome home;
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(PlendixFont::bundledFontsFolder + QStringLiteral("/Geist-Regular.ttf"),
                            folder.filePath(QStringLiteral("Geist-Regular.ttf"))));
    QFile damaged(folder.filePath(QStringLiteral("Broken.ttf")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a font at all");
    damaged.close();
    // The temporary object creates an empty file and closes it at the end of the statement. An
    // empty file could not register as a font, so the single log line expected below shows that
    // this one was passed over without an attempt.
    QFile(folder.filePath(QStringLiteral("Notes.otf"))).open(QIODevice::WriteOnly);

    LogLines log;
    FontRegistry registry;
    const QSet<QString> families = registry.registerFolder(folder.path());
    EXPECT_TRUE(families.contains(QStringLiteral("Geist")));
    ASSERT_EQ(LogLines::lines().size(), 1) << LogLines::lines().join(u'\n').toStdString();
    EXPECT_TRUE(LogLines::lines().first().startsWith(QStringLiteral("font Broken.ttf failed to register (")));

    // The bundled folder holds three families, but the answer is still the set from the first
    // folder. No file is read again either, as the unchanged line count shows.
    EXPECT_EQ(registry.registerFolder(PlendixFont::bundledFontsFolder), families)
        << "once a family is registered, later calls return the first result";
    EXPECT_EQ(LogLines::lines().size(), 1);
}

TEST(SymbolCatalog, EverySymbolTheViewsNameIsBundled)
{
    // Must match the bundled symbols exactly: when a view starts or stops using a symbol, change
    // this list together with the bundled files.
    const char *used[] = {
        "arrow.counterclockwise",
        "arrow.down.circle",
        "arrow.right",
        "arrow.up.circle",
        "camera.fill.badge.ellipsis",
        "checkmark",
        "chevron.left",
        "chevron.right",
        "chevron.up",
        "chevron.up.chevron.down",
        "connectionLost",
        "connectionPoor",
        "display",
        "doc.on.doc",
        "doc.text",
        "ellipsis",
        "gearshape",
        "link",
        "list.clipboard",
        "lock.fill",
        "macwindow",
        "paperplane.fill",
        "person.badge.plus",
        "pin.fill",
        "plus",
        "rectangle.on.rectangle",
        "rectangle.portrait.and.arrow.right",
        "square.grid.2x2",
        "tileMicOff",
        "tileMutedForYou",
        "tileShareChip",
        "timer",
        "trash",
        "xmark",
    };
    for (const char *name : used) {
        EXPECT_TRUE(SymbolCatalog::contains(QString::fromLatin1(name))) << name;
    }
    // Each name above is known to be bundled, so equal counts mean equal sets. That holds only
    // while the list has no duplicates.
    EXPECT_EQ(SymbolCatalog::names().size(), std::size(used)) << "no symbol is bundled that no view names";
}

TEST(SymbolCatalog, TintsTheSymbolAndLogsAnUnknownNameOnce)
{
    TempHome home;
    const QByteArray svg = SymbolCatalog::svg(QStringLiteral("xmark"), QColor(QStringLiteral("#FF5A67")));
    // The colour went in as #FF5A67; QColor writes its name in lower case.
    EXPECT_TRUE(svg.contains("stroke=\"#ff5a67\"")) << svg.toStdString();
    EXPECT_FALSE(svg.contains("currentColor"));

    LogLines log;
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_TRUE(SymbolCatalog::svg(QStringLiteral("no.such.symbol"), Qt::white).isEmpty());
    }
    // A name that climbs out of the symbols folder towards a real bundled file must give nothing
    // as well. It logs a line of its own, which makes two with the one line for the three attempts
    // above.
    EXPECT_TRUE(SymbolCatalog::svg(QStringLiteral("../fonts/Geist-Regular"), Qt::white).isEmpty());
    EXPECT_EQ(LogLines::lines().size(), 2) << LogLines::lines().join(u'\n').toStdString();
}

TEST(BundledPictureProvider, DrawsABundledPictureAsQtsOwnSvgReaderDoesAtTheSizeAsked)
{
    const QString xmark = SymbolCatalog::folder + QStringLiteral("/xmark.svg");
    // Drops the leading ":/" of the resource path, since the provider's ids come without it, as in
    // plendix/symbols/xmark.svg.
    const QString id = xmark.mid(2);
    BundledPictureProvider provider;
    // No size, height only, width only and both. A side of 0 is worked out from the other one: a
    // 200 × 100 picture asked for at height 50 becomes 100 × 50.
    for (const QSize asked : {QSize(), QSize(0, 48), QSize(30, 0), QSize(40, 20)}) {
        QImageReader reader(xmark);
        const QSize drawn = BundledPictureProvider::drawnSize(reader.size(), asked);
        // Set before reading, so that the SVG is drawn at this size instead of having its pixels
        // scaled afterwards.
        reader.setScaledSize(drawn);
        // Images of different formats never compare equal, so the reader's result is brought to
        // the provider's format first.
        const QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QSize natural;
        const QImage picture = provider.requestImage(id, &natural, asked);
        // The provider reports the file's own size, whatever size was asked for.
        EXPECT_EQ(natural, reader.size());
        EXPECT_EQ(picture, expected) << asked.width() << "x" << asked.height();
    }
    EXPECT_EQ(BundledPictureProvider::drawnSize({200, 100}, {0, 50}), QSize(100, 50));
    EXPECT_EQ(BundledPictureProvider::drawnSize({200, 100}, {50, 0}), QSize(50, 25));
    EXPECT_EQ(BundledPictureProvider::drawnSize({200, 100}, {}), QSize(200, 100));
    EXPECT_TRUE(provider.requestImage(QStringLiteral("plendix/symbols/no.such.svg"), nullptr, {}).isNull());
}

TEST(BundledPictureProvider, EveryEngineTheKitPreparesShowsBundledPicturesByTheirResourcePath)
{
    QQmlEngine engine;
    Kit::prepareEngine(engine);
    // The engine returns a base class without requestImage, so the cast is needed. It gives null
    // both for a missing provider and for one of another kind. The engine keeps ownership.
    auto *provider = dynamic_cast<QQuickImageProvider *>(engine.imageProvider(BundledPictureProvider::kName));
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->requestImage(QStringLiteral("plendix/symbols/xmark.svg"), nullptr, {0, 48}).height(), 48);
}

} // namespace
