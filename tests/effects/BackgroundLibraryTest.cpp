/*
 * Checks the pictures offered as backgrounds: looking up the built-in ones by id, shrinking large
 * ones, and storing one custom picture per account. The first two tests need no account; the rest
 * run in a fixture that gives each a temporary home and a signed-in account. The custom path
 * depends on the current account, so changing the account changes which file saving and loading
 * use. The last test writes to that path directly, to leave files there that saving would not
 * produce.
 */
#include "effects/BackgroundLibrary.h"
#include "effects/EffectDoubles.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(BackgroundLibraryTest, PresetsAreFoundByTheirExactId)
{
    const QList<BackgroundLibrary::Preset> expected {
        {QStringLiteral("office"), QStringLiteral("Office")},
        {QStringLiteral("warm"), QStringLiteral("Warm")},
        {QStringLiteral("cool"), QStringLiteral("Cool")},
        {QStringLiteral("forest"), QStringLiteral("Forest")},
    };
    // List equality includes the order, so the presets must come back in this sequence.
    EXPECT_EQ(BackgroundLibrary::presets(), expected);
    for (const BackgroundLibrary::Preset &preset : expected) {
        const QImage picture = BackgroundLibrary::presetImage(preset.id);
        EXPECT_FALSE(picture.isNull()) << preset.id.toStdString();
        EXPECT_EQ(picture.size(), QSize(1920, 1080));
    }
    EXPECT_NE(BackgroundLibrary::presetImage(QStringLiteral("warm")), BackgroundLibrary::presetImage("cool"));
    // Near misses: "custom" is served by picture() from the stored file and is no preset, "Office"
    // differs in case, and "forest " has a trailing space that must not be trimmed away.
    for (const char *other : {"custom", "Office", "", "forest "}) {
        EXPECT_TRUE(BackgroundLibrary::presetImage(QString::fromLatin1(other)).isNull()) << other;
    }
}

TEST(BackgroundLibraryTest, PicturesAreOnlyEverMadeSmaller)
{
    // The longer side is capped at 1920 and the other follows in proportion. 4000 × 3000 shrinks
    // by 0.48 to 1920 × 1440, 3001 × 1000 gives a height of 639.8 that rounds to 640, and 1000 ×
    // 800 already fits.
    const struct
    {
        QSize in;
        QSize out;
    } cases[] = {
        {{4000, 3000}, {1920, 1440}},
        {{3001, 1000}, {1920, 640}},
        {{1000, 800}, {1000, 800}},
        {{1000, 4000}, {480, 1920}},
    };
    for (const auto &c : cases) {
        const QImage scaled = BackgroundLibrary::downscale(filledPicture(c.in, Qt::darkCyan), 1920);
        EXPECT_EQ(scaled.size(), c.out) << c.in.width() << "×" << c.in.height();
        // The format is converted even when the size stays as it was, as for 1000 × 800.
        EXPECT_EQ(scaled.format(), QImage::Format_RGBA8888);
    }
    EXPECT_TRUE(BackgroundLibrary::downscale(QImage(), 1920).isNull());
    EXPECT_TRUE(BackgroundLibrary::saveCustomImage(QImage(0, 0, QImage::Format_RGB32)).isNull());
}

// The account is process-wide: each test names its own and forgets it.
class AccountBackground : public ::testing::Test
{
protected:
    void SetUp() override { BackgroundLibrary::setAccount(QStringLiteral("u-ada")); }
    void TearDown() override { BackgroundLibrary::setAccount({}); }

    // As a member it exists before SetUp and outlives TearDown, so paths worked out during a test
    // fall inside it.
    const TempHome home;
};

TEST_F(AccountBackground, TheCustomPictureIsStoredDownscaledAndReadBack)
{
    const QString path = BackgroundLibrary::customImagePath();
    EXPECT_EQ(BackgroundLibrary::customImagePath(), path);
    EXPECT_TRUE(path.contains(QStringLiteral("/Plendix/backgrounds/")));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(path.startsWith(home.path()));
    EXPECT_TRUE(QFileInfo(QFileInfo(path).path()).isDir()) << "the folder is made by the first read";
    EXPECT_TRUE(BackgroundLibrary::loadCustomImage().isNull());

    const QImage stored = BackgroundLibrary::saveCustomImage(filledPicture(QSize(4000, 3000), QColor(10, 120, 200)));
    EXPECT_EQ(stored.size(), QSize(1920, 1440));
    const QImage reread = BackgroundLibrary::picture(QStringLiteral("custom"));
    EXPECT_EQ(reread.size(), QSize(1920, 1440));
    // The colour can be compared exactly because PNG is lossless and scaling a flat picture leaves
    // its colour alone.
    EXPECT_EQ(reread.pixelColor(100, 100), QColor(10, 120, 200));
    // An upload replaces the file.
    BackgroundLibrary::saveCustomImage(filledPicture(QSize(300, 200), Qt::yellow));
    EXPECT_EQ(BackgroundLibrary::loadCustomImage().size(), QSize(300, 200));
}

TEST_F(AccountBackground, TheCustomPictureIsTheUsersAloneToRead)
{
    const QString path = BackgroundLibrary::customImagePath();
    // Opens the folder to group and others (read and enter), so the check below passes only if
    // saving tightens it again.
    QFile::setPermissions(QFileInfo(path).path(), QFile::Permissions(0x7755));
    BackgroundLibrary::saveCustomImage(filledPicture(QSize(300, 200), Qt::yellow));
    // Qt reports the owner's rights twice, as Owner and as User, when the file belongs to the
    // current user.
    EXPECT_EQ(QFileInfo(path).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & 0x0077, 0) << "nor is its folder";
}

TEST_F(AccountBackground, EachAccountKeepsItsOwnPictureAndNobodySignedInKeepsNone)
{
    BackgroundLibrary::saveCustomImage(filledPicture(QSize(300, 200), Qt::yellow));
    // An id with separators and parent steps must still give a path inside the home.
    BackgroundLibrary::setAccount(QStringLiteral("u-bo/../../x"));
    EXPECT_TRUE(BackgroundLibrary::customImagePath().startsWith(home.path()));
    EXPECT_FALSE(BackgroundLibrary::customImagePath().contains(QStringLiteral("..")));
    EXPECT_TRUE(BackgroundLibrary::loadCustomImage().isNull()) << "another account starts without one";
    BackgroundLibrary::saveCustomImage(filledPicture(QSize(200, 100), Qt::red));

    BackgroundLibrary::setAccount(QStringLiteral("u-ada"));
    // The first account's size is back, so the other account's 200 × 100 picture went to a
    // different file.
    EXPECT_EQ(BackgroundLibrary::loadCustomImage().size(), QSize(300, 200));
    BackgroundLibrary::setAccount({});
    EXPECT_EQ(BackgroundLibrary::customImagePath(), QString());
    // Without an account there is no path to write to, yet the caller still gets its picture back
    // to use.
    EXPECT_TRUE(BackgroundLibrary::saveCustomImage(filledPicture(QSize(20, 10), Qt::red)).size() == QSize(20, 10))
        << "serves this run only";
    EXPECT_TRUE(BackgroundLibrary::loadCustomImage().isNull());
}

TEST_F(AccountBackground, AnOversizedOrDamagedFileIsNotRead)
{
    // 6000 × 6000 one-byte pixels: 36 MB decoded, above the read's bound,
    // though the file itself is small.
    QImage huge(6000, 6000, QImage::Format_Grayscale8);
    huge.fill(0);
    // Saved straight to the path, since saveCustomImage would shrink it to 1920 × 1920. The
    // assertion makes sure that the null result below is not just a missing file.
    ASSERT_TRUE(huge.save(BackgroundLibrary::customImagePath(), "PNG"));
    EXPECT_TRUE(BackgroundLibrary::loadCustomImage().isNull());

    QFile garbage(BackgroundLibrary::customImagePath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("not a picture");
    // Closing flushes the text to disk before the load reads it.
    garbage.close();
    EXPECT_TRUE(BackgroundLibrary::loadCustomImage().isNull());
}
