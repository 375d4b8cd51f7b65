/*
 * Drives the camera settings cards in a real QML scene and compares three states that must agree:
 * the preferences store, the save held by the fake service, and the effects the call engine
 * applies. A choice, made by click or model call, goes live first and is then saved by PATCH; a
 * refused save takes both the store and the live camera back. An uploaded picture is read off the
 * GUI thread, scaled, written as PNG to the library's custom path and only then used as the
 * background. Two plain tests check the filter rule and the thumbnail crop without a scene.
 */
#include "ui/settingswindow/CameraCardsModel.h"

#include "effects/BackgroundLibrary.h"
#include "fakeservice/FakePreferencesRoutes.h"
#include "support/Await.h"
#include "ui/kit/QmlScene.h"
#include "ui/settingswindow/BackgroundThumbnail.h"
#include "ui/settingswindow/SettingsRig.h"

#if PLENDIX_HEIC
#include "settings/HeifSample.h"
#endif

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Sets just the two inputs of the filter rule; the filter itself keeps its default.
CameraEffectsPreferences effects(BackgroundEffect background, bool framing = false)
{
    CameraEffectsPreferences made;
    made.background = std::move(background);
    made.autoFaceFraming = framing;
    return made;
}

TEST(CameraCardsRules, FiltersAreOffWhileABackgroundOrFramingIsOn)
{
    // The last row has no background yet still disables the filters, so framing alone is enough.
    // Each kind is checked in both directions, to its name and back, because the QML controls pass
    // kinds as strings.
    const struct
    {
        CameraEffectsPreferences effects;
        QString kind;
        bool filterDisabled;
    } cases[] = {
        {effects(BackgroundEffect()), QStringLiteral("none"), false},
        {effects(BackgroundEffect::blur()), QStringLiteral("blur"), true},
        {effects(BackgroundEffect::image(QStringLiteral("custom"))), QStringLiteral("image"), true},
        {effects(BackgroundEffect(), true), QStringLiteral("none"), true},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(CameraCardsModel::kindName(entry.effects.background.kind()), entry.kind);
        EXPECT_EQ(CameraCardsModel::isFilterDisabled(entry.effects), entry.filterDisabled) << entry.kind.toStdString();
        EXPECT_EQ(CameraCardsModel::kindNamed(entry.kind), entry.effects.background.kind());
    }
    // Names match by exact case, and an unknown one gives no kind at all instead of falling back
    // to none.
    EXPECT_EQ(CameraCardsModel::kindNamed(QStringLiteral("Blur")), std::nullopt);
}

TEST(BackgroundThumbnailCrop, ThePictureFillsTheTileCentredWithItsOverflowCut)
{
    // The crop is in the picture's own coordinates. A 1000 by 1000 picture in a 160 by 90 tile
    // keeps its full width and 1000 * 90 / 160 = 562.5 of its height; the other 437.5 is split
    // evenly, so the crop starts at 218.75. The 400 by 1000 picture keeps 400 of its height from
    // (1000 - 400) / 2 = 300. An empty picture yields an empty crop.
    const struct
    {
        QSizeF picture, target;
        QRectF crop;
    } cases[] = {
        {{1920, 1080}, {160, 90}, {0, 0, 1920, 1080}},
        {{1000, 1000}, {160, 90}, {0, 218.75, 1000, 562.5}},
        {{400, 1000}, {100, 100}, {0, 300, 400, 400}},
        {{0, 0}, {100, 100}, {}},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(BackgroundThumbnail::fillingCrop(entry.picture, entry.target), entry.crop);
    }
}

// The two cards over Ann's loaded preferences and the real call engine.
class CameraCards : public ::testing::Test
{
protected:
    // The scene is built with null preferences and session, and gets the real ones only after the
    // load has finished, so the cards start from loaded values. A failed assertion here keeps the
    // test body from running, which is why the tests use the scene's root without checking it
    // again.
    void SetUp() override
    {
        ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
        // As the shell does at sign-in: the custom picture is the account's.
        BackgroundLibrary::setAccount(QStringLiteral("u-ann"));
        rig.signIn();
        await(rig.preferences->load());
        ASSERT_TRUE(rig.preferences->isLoaded());
        scene.root()->setProperty("preferences", QVariant::fromValue(rig.preferences.get()));
        scene.root()->setProperty("session", QVariant::fromValue(rig.engine.get()));
        scene.settle();
    }

    // The account is set through a static call and so outlives the fixture; clearing it keeps
    // Ann's custom picture out of later tests.
    void TearDown() override { BackgroundLibrary::setAccount({}); }

    // Found by object name under the cards' root, so it is the model the controls themselves use
    // and a test may mix clicks with direct calls.
    CameraCardsModel &model() const
    {
        return *scene.root()->findChild<CameraCardsModel *>(QStringLiteral("cameraModel"));
    }
    // Tests read this right after a choice, without waiting for the service, so it does not prove
    // that a save went through; savedOnService() does.
    const CameraEffectsPreferences &stored() const { return rig.preferences->preferences().cameraEffects; }
    // What the engine applies to the camera now, which can run ahead of the save.
    const CameraEffectsPreferences &live() const { return rig.engine->cameraEffects()->effects().effects(); }
    // A missing entry reads as an empty object, so callers can poll it with contains() before the
    // first save has arrived.
    QJsonObject savedOnService()
    {
        return FakePreferencesRoutes::of(rig.service).stored().value(QStringLiteral("cameraEffects")).toObject();
    }
    // Joins the bodies one per line, for the failure message of the refused save test.
    QString patchesSent() const
    {
        QString sent;
        for (const FakeRequest &request : rig.service.requests("PATCH")) {
            sent += QString::fromUtf8(request.body) + QLatin1Char('\n');
        }
        return sent;
    }
    // Writes a one-colour picture into the rig's folder and returns its path. The format is passed
    // explicitly, so the suffix in the name does not decide the encoding.
    QString picture(const QString &name, QSize size, const char *format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        const QString path = rig.folder.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // The file is read off the GUI thread; the model goes on once it is. A
    // phone's largest photo takes seconds to decode in the sanitised build,
    // more on a machine whose cores are all busy.
    void useFile(const QString &path)
    {
        model().useBackgroundFile(QUrl::fromLocalFile(path));
        EXPECT_TRUE(spinUntil([&] { return !model().isReadingBackground(); }, std::chrono::seconds(60)));
    }
    // A tile that does not exist counts as not selected, so callers need no null check.
    bool isSelected(const QString &source) const
    {
        QQuickItem *tile = scene.item(QStringLiteral("tile-") + source);
        return tile && tile->property("isSelected").toBool();
    }
    // Saves a screenshot that no check here reads. The wait's condition is never true, so every
    // call takes the full transition time.
    void shoot(const QString &name)
    {
        // As tall as the host would make it, rather than the window.
        scene.root()->setHeight(scene.root()->implicitHeight());
        scene.settle();
        // Lets the controls' short transitions end, for the picture only.
        spinUntil([] { return false; }, SettingsRig::kTransitionsEnd);
        scene.window().grabWindow().save(SettingsRig::screenPath(name));
    }

    // Declared before the scene so that it is destroyed after it: the QML objects point at the
    // preferences and the engine owned here.
    SettingsRig rig;
    QmlScene scene {QStringLiteral("import Plendix.SettingsWindow\nCameraCards { preferences: null; session: null }"),
                    {640, 760},
                    {QStringLiteral("qrc:/qt/qml")}};
};

TEST_F(CameraCards, ChoosingImageFallsBackToTheFirstPresetAndKeepsAnImageAsItIs)
{
    shoot(QStringLiteral("camera-none"));
    EXPECT_FALSE(scene.item(QStringLiteral("backgroundPicker"))->isVisible());
    EXPECT_TRUE(scene.item(QStringLiteral("filterPicker"))->isEnabled());

    // segment2 is the image kind and segment1 is blur.
    scene.click(scene.item(QStringLiteral("segment2")));
    scene.settle();

    EXPECT_EQ(live().background, BackgroundEffect::image(QStringLiteral("office"))) << "pushed before the save";
    EXPECT_EQ(scene.item(QStringLiteral("backgroundControl"))->property("selection").toString(),
              QStringLiteral("image"));
    EXPECT_FALSE(rig.engine->cameraEffects()->effects().backgroundImage().isNull()) << "the office picture goes live";
    EXPECT_EQ(stored().background, BackgroundEffect::image(QStringLiteral("office")));
    EXPECT_TRUE(isSelected(QStringLiteral("office")));
    EXPECT_FALSE(scene.item(QStringLiteral("tile-custom"))) << "no custom picture, no custom tile";
    EXPECT_FALSE(scene.item(QStringLiteral("filterPicker"))->isEnabled());
    // The save is asynchronous, so the service's copy may be read only once the background has
    // arrived there.
    ASSERT_TRUE(spinUntil([this] { return savedOnService().contains(QStringLiteral("background")); }));
    EXPECT_EQ(savedOnService().value(QStringLiteral("background")).toObject().value(QStringLiteral("source")),
              QStringLiteral("office"));
    shoot(QStringLiteral("camera-image-office"));

    // Picks something other than the first preset, so that the next step can tell a kept source
    // from a second fallback to office.
    scene.click(scene.item(QStringLiteral("tile-forest")));
    scene.settle();
    EXPECT_EQ(stored().background, BackgroundEffect::image(QStringLiteral("forest")));
    // Choosing the kind that is already on must not run the fallback again.
    model().chooseBackgroundKind(QStringLiteral("image"));
    EXPECT_EQ(stored().background, BackgroundEffect::image(QStringLiteral("forest"))) << "its source stays";

    scene.click(scene.item(QStringLiteral("segment1")));
    scene.settle();
    EXPECT_EQ(live().background, BackgroundEffect::blur());
    EXPECT_EQ(stored().background, BackgroundEffect::blur());
}

TEST_F(CameraCards, FramingDisablesTheBackgroundControlAndFiltersButNotTheTiles)
{
    // An image has to be chosen before framing goes on; its tiles are then there to click while
    // the background control is disabled.
    model().pickSource(QStringLiteral("warm"));
    model().setFraming(true);
    scene.settle();

    EXPECT_TRUE(live().autoFaceFraming);
    EXPECT_FALSE(scene.item(QStringLiteral("backgroundControl"))->isEnabled());
    EXPECT_EQ(scene.item(QStringLiteral("backgroundControl"))->opacity(), 0.5);
    EXPECT_EQ(scene.item(QStringLiteral("filterPicker"))->opacity(), 0.5);
    // Both clicks land on disabled controls and must change nothing. A click that got through
    // would replace the stored warm image or the natural filter; the name warm is used both for a
    // background tile and for a filter pill.
    scene.click(scene.item(QStringLiteral("segment0")));
    scene.click(scene.item(QStringLiteral("pill-warm")));
    EXPECT_EQ(stored().background, BackgroundEffect::image(QStringLiteral("warm")));
    EXPECT_EQ(stored().filter, CameraFilter::natural);

    // The tiles stay usable under framing, so this click, unlike the two before it, has to reach
    // the store.
    scene.click(scene.item(QStringLiteral("tile-cool")));
    EXPECT_EQ(stored().background, BackgroundEffect::image(QStringLiteral("cool")));
    EXPECT_TRUE(stored().autoFaceFraming) << "framing leaves the background and filter alone";
    shoot(QStringLiteral("camera-framing"));
}

TEST_F(CameraCards, FilterPillsSaveTheFilterWhileNoEffectIsOn)
{
    scene.click(scene.item(QStringLiteral("pill-aurora")));
    scene.settle();
    EXPECT_EQ(live().filter, CameraFilter::aurora);
    EXPECT_EQ(stored().filter, CameraFilter::aurora);
    EXPECT_TRUE(scene.item(QStringLiteral("pill-aurora"))->property("isSelected").toBool());
    // The swatch marks the chosen pill only, so it is checked as shown on one pill and hidden on
    // another.
    EXPECT_TRUE(
        scene.item(QStringLiteral("pill-aurora"))->findChild<QQuickItem *>(QStringLiteral("swatch"))->isVisible());
    EXPECT_FALSE(
        scene.item(QStringLiteral("pill-natural"))->findChild<QQuickItem *>(QStringLiteral("swatch"))->isVisible());
    shoot(QStringLiteral("camera-filter"));

    // The window and the root are narrowed separately, since the pills wrap by the width of the
    // cards.
    scene.window().resize(360, 900);
    scene.root()->setWidth(360);
    scene.settle();
    const QQuickItem *first = scene.item(QStringLiteral("pill-natural"));
    const QQuickItem *last = scene.item(QStringLiteral("pill-focusDark"));
    EXPECT_GT(last->y(), first->y()) << "narrow, the pills wrap";
    shoot(QStringLiteral("camera-narrow"));
}

TEST_F(CameraCards, AnUploadIsStoredAsAPngWithinTheLimitAndUsedAtOnce)
{
    // The failure comes before any upload has succeeded. Switching to image afterwards must
    // therefore land on office, not on a custom picture, and must leave the error in view.
    useFile(rig.folder.filePath(QStringLiteral("missing.jpg")));
    model().chooseBackgroundKind(QStringLiteral("image"));
    scene.settle();
    EXPECT_TRUE(scene.item(QStringLiteral("backgroundError"))->isVisible());
    EXPECT_EQ(stored().background, BackgroundEffect::image(QStringLiteral("office"))) << "a failure changes nothing";
    shoot(QStringLiteral("camera-upload-failed"));

    // A picture's suffix over plain text: the name alone must not get a file accepted.
    QFile notAPicture(rig.folder.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("just text");
    notAPicture.close();
    useFile(notAPicture.fileName());
    EXPECT_TRUE(model().backgroundError());

    // Called directly instead of through useFile(), because the next check has to run while the
    // file is still being read. The longest side is limited to 1920, so 3840 by 2001 is halved to
    // 1920 by 1000.5, which rounds to 1001.
    model().useBackgroundFile(QUrl::fromLocalFile(picture(QStringLiteral("wide.jpg"), {3840, 2001}, "JPEG")));
    EXPECT_EQ(stored().background, BackgroundEffect::image(QStringLiteral("office")))
        << "the picture is read off the GUI thread, which goes on meanwhile";
    ASSERT_TRUE(spinUntil([&] { return !model().isReadingBackground(); }));
    scene.settle();

    EXPECT_FALSE(model().backgroundError());
    EXPECT_EQ(stored().background, BackgroundEffect::image(BackgroundLibrary::kCustomSource));
    EXPECT_EQ(stored().customBackgroundImage, std::nullopt) << "the upload never names the picture";
    // The source was a JPEG, so finding PNG here shows that the picture was encoded anew and not
    // copied.
    QImageReader written(BackgroundLibrary::customImagePath());
    EXPECT_EQ(written.format(), "png");
    EXPECT_EQ(written.size(), QSize(1920, 1001)) << "halved, 1000.5 rounded away from zero";
    EXPECT_EQ(rig.engine->cameraEffects()->effects().backgroundImage().size(), QSize(1920, 1001));
    EXPECT_TRUE(isSelected(BackgroundLibrary::kCustomSource));
    EXPECT_TRUE(scene.item(QStringLiteral("tile-custom"))
                    ->findChild<BackgroundThumbnail *>(QStringLiteral("thumbnail"))
                    ->hasPicture());
    shoot(QStringLiteral("camera-custom"));

    // 640 by 480 is already within the limit and keeps its size. It replaces the previous upload
    // at the same path.
    useFile(picture(QStringLiteral("small.bmp"), {640, 480}, "BMP"));
    EXPECT_EQ(QImageReader(BackgroundLibrary::customImagePath()).size(), QSize(640, 480)) << "never enlarged";

    // Going to office and back means the custom picture has to be fetched again; a leftover live
    // picture could not pass the size check.
    model().pickSource(QStringLiteral("office"));
    model().pickSource(BackgroundLibrary::kCustomSource);
    EXPECT_EQ(rig.engine->cameraEffects()->effects().backgroundImage().size(), QSize(640, 480))
        << "the custom tile hands the stored picture back";
}

// What cameras and scanners hand over: a phone's portrait HEIC, turned
// upright, and a TIFF; both are stored as PNG.
TEST_F(CameraCards, HeicAndTiffUploadsAreStoredAsPng)
{
    QImage portrait(2400, 1800, QImage::Format_RGB32);
    portrait.fill(QColor(200, 80, 40));
    // A blue band down the left edge shows which way the picture was turned: after a quarter turn
    // clockwise the left edge is at the top.
    QPainter(&portrait).fillRect(0, 0, 300, 1800, QColor(40, 80, 200));
    struct Upload
    {
        const char *name;
        QString path;
        QSize stored;
    };
    // The longest side, 2400, comes down to 1920, a factor of 0.8, so 1800 becomes 1440.
    QList<Upload> uploads {{"tiff", picture(QStringLiteral("scan.tif"), {2400, 1800}, "TIFF"), {1920, 1440}}};
#if PLENDIX_HEIC
    // The suffix is in capitals, so the upload must not depend on a lower-case name.
    const QString heic = rig.folder.filePath(QStringLiteral("IMG_0042.HEIC"));
    QFile file(heic);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(HeifSample::encode(portrait, HeifSample::Turn::quarterClockwise));
    file.close();
    // Upright, the picture is 1800 by 2400, and here the height is the side that is limited: 1440
    // by 1920. Skipping the turn would give 1920 by 1440.
    uploads.append({"heic", heic, {1440, 1920}});
#endif
    // Every upload overwrites the same custom file, so the list's order matters: the HEIC goes
    // last and is the one left for the colour check after the loop.
    for (const Upload &upload : uploads) {
        useFile(upload.path);
        EXPECT_FALSE(model().backgroundError()) << upload.name;
        EXPECT_EQ(stored().background, BackgroundEffect::image(BackgroundLibrary::kCustomSource)) << upload.name;
        QImageReader written(BackgroundLibrary::customImagePath());
        EXPECT_EQ(written.format(), "png") << upload.name;
        EXPECT_EQ(written.size(), upload.stored) << upload.name;
        EXPECT_EQ(rig.engine->cameraEffects()->effects().backgroundImage().size(), upload.stored) << upload.name;
    }
#if PLENDIX_HEIC
    // The band, 300 wide before scaling, is 240 rows high now, so row 40 lies well inside it. The
    // colour bounds are loose because encoding and scaling may shift the values a little. Without
    // the turn this point would be orange.
    const QColor top = QImage(BackgroundLibrary::customImagePath()).pixelColor(720, 40);
    EXPECT_GT(top.blue(), 150) << "the left band comes up on top";
    EXPECT_LT(top.red(), 100);
#endif
}

#if PLENDIX_HEIC
// A few hundred bytes may declare a vast picture that a decoder would fill
// in whole; one beyond the largest photos cameras take is refused before it
// is decoded, and the background stays as it was. A phone's largest photo is
// still taken.
TEST_F(CameraCards, AHeicDeclaringAVastPictureIsRefused)
{
    // Both files are built from this one small tile; they differ in the size they declare.
    QImage tile(64, 64, QImage::Format_RGB32);
    tile.fill(QColor(40, 80, 200));
    // The file closes when the lambda returns, so its data is written before a caller opens the
    // path.
    const auto grid = [&](const QString &name, QSize size) {
        const QString path = rig.folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(HeifSample::grid(tile, size, size));
        return path;
    };
    // About 49 million pixels, which is accepted; 8064 / 4.2 = 1920 and 6048 / 4.2 = 1440. It also
    // leaves a known stored picture for the refusal to be compared with.
    useFile(grid(QStringLiteral("phone.heic"), {8064, 6048}));
    ASSERT_FALSE(model().backgroundError());
    EXPECT_EQ(QImageReader(BackgroundLibrary::customImagePath()).size(), QSize(1920, 1440));
    const QDateTime stored = QFileInfo(BackgroundLibrary::customImagePath()).lastModified();

    // 121 million pixels declared in less than a kilobyte, so the refusal cannot rest on the size
    // of the file.
    const QString vast = grid(QStringLiteral("vast.heic"), {11000, 11000});
    EXPECT_LT(QFileInfo(vast).size(), 1024);
    useFile(vast);
    EXPECT_TRUE(model().backgroundError());
    EXPECT_EQ(QImageReader(BackgroundLibrary::customImagePath()).size(), QSize(1920, 1440));
    // The unchanged time shows that the file was not even rewritten, which equal dimensions alone
    // would not tell.
    EXPECT_EQ(QFileInfo(BackgroundLibrary::customImagePath()).lastModified(), stored);
    EXPECT_EQ(rig.engine->cameraEffects()->effects().backgroundImage().size(), QSize(1920, 1440));
}
#endif

// The live camera and the cards agree after a refused save: both show what
// the store kept.
TEST_F(CameraCards, AFailedSaveTakesTheLiveCameraBackToTheStoredEffects)
{
    // The scripted refusal is used up by one PATCH; the save of office further down goes through
    // again.
    rig.service.script("PATCH", QStringLiteral("/me/preferences"),
                       FakeResponse {503, R"({"message":"Try later"})", "application/json"});
    // Holding the answer leaves time to see blur live before the refusal takes it back.
    rig.service.holdAnswers();
    scene.click(scene.item(QStringLiteral("segment1")));
    EXPECT_EQ(live().background, BackgroundEffect::blur()) << "pushed at once";
    rig.service.releaseAnswers();
    ASSERT_TRUE(spinUntil([this] { return !rig.preferences->lastError().isEmpty(); }));
    scene.settle();

    EXPECT_EQ(stored().background, BackgroundEffect());
    EXPECT_EQ(model().backgroundKind(), QStringLiteral("none"));
    EXPECT_EQ(scene.item(QStringLiteral("backgroundControl"))->property("selection").toString(),
              QStringLiteral("none"));
    // Waits, since the live camera may follow the store a little later.
    EXPECT_TRUE(spinUntil([this] { return live().background == BackgroundEffect(); }))
        << "the live camera goes back to what the store kept";

    // A refused picture takes the live picture back to the stored one too,
    // also when its save waited behind the one before.
    rig.service.holdAnswers();
    // The service has taken this save but its answer is still held. The refusal scripted next
    // therefore falls on the save of forest, which waits behind this one.
    scene.click(scene.item(QStringLiteral("segment2")));
    ASSERT_TRUE(spinUntil([this] { return savedOnService().contains(QStringLiteral("background")); }));
    scene.settle();
    const QImage office = rig.engine->cameraEffects()->effects().backgroundImage();
    rig.service.script("PATCH", QStringLiteral("/me/preferences"),
                       FakeResponse {503, R"({"message":"Try later"})", "application/json"});
    scene.click(scene.item(QStringLiteral("tile-forest")));
    // Forest is live although its save cannot have been answered yet.
    EXPECT_NE(rig.engine->cameraEffects()->effects().backgroundImage(), office);
    rig.service.releaseAnswers();
    ASSERT_TRUE(spinUntil([this] { return live().background == BackgroundEffect::image("office"); }))
        << patchesSent().toStdString();
    // The picture has to come back along with the source name; otherwise the camera would still
    // show forest under the name office.
    EXPECT_EQ(rig.engine->cameraEffects()->effects().backgroundImage(), office);
    shoot(QStringLiteral("camera-save-refused"));
}

} // namespace
