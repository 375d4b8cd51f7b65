/*
 * Checks the choice of a screen or window to share, first on ShareTargetListModel alone and then
 * through the picker's window. open starts ShareTargetPicker::choose and returns its Answer, which
 * stays unfinished while the window is up; the tests then click or type and call finish to get the
 * outcome. An outcome has done, error and value, and value is doubly optional: the outer level
 * says that choose returned, the inner one is none after a cancel. One picker serves several
 * choices in turn and keeps its window between them.
 */
#include "ui/sharestage/ShareTargetPicker.h"
#include "foundation/Localization.h"
#include "support/Await.h"
#include "ui/kit/QmlScene.h"
#include "ui/kit/ViewLocalization.h"

#include <QQuickView>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Answer = std::shared_ptr<awaitDetail::Outcome<std::optional<CaptureTarget>>>;

// The kind prefixes the id, so a screen and a window of one name still differ.
CaptureTarget screen(const QString &name, QSize size)
{
    return CaptureTarget {
        .kind = CaptureTarget::Kind::screen, .id = QStringLiteral("screen:") + name, .title = name, .size = size};
}

CaptureTarget window(const QString &id, const QString &title, QSize size)
{
    return CaptureTarget {
        .kind = CaptureTarget::Kind::window, .id = QStringLiteral("window:") + id, .title = title, .size = size};
}

// What an X11 desktop offers, windows listed between the screens as no
// source promises otherwise; one title is long and one is markup.
QList<CaptureTarget> desktop()
{
    return {screen(QStringLiteral("HDMI-1"), {2560, 1440}),
            window(QStringLiteral("4a00003"), QStringLiteral("Quarterly plan – Budget.ods – LibreOffice Calc"),
                   {1280, 860}),
            screen(QStringLiteral("eDP-1"), {1920, 1200}),
            window(QStringLiteral("4c00007"),
                   QStringLiteral("A terminal with a very long title that goes on well past the width of the window"),
                   {900, 600}),
            window(QStringLiteral("5e00001"), QStringLiteral("<b>Bold</b> &amp; <i>tags</i>"), {640, 480})};
}

// Holds one picker and the English texts its views read. Rows are not in the order of desktop():
// the list puts screens first, so rows 0 to 4 show entries 0, 2, 1, 3 and 4. Items are named after
// the row, and target2 is therefore desktop().at(1).
class ShareTargetPickerTest : public ::testing::Test
{
protected:
    void SetUp() override { ViewLocalization::shared()->follow(&english); }
    void TearDown() override
    {
        // The picker and its views go before the shared ViewLocalization lets go of english, which
        // dies with the fixture.
        picker.reset();
        ViewLocalization::shared()->follow(nullptr);
    }

    // Opens the picker on the targets and waits until its window is drawn.
    Answer open(QList<CaptureTarget> targets)
    {
        // Starting the choice already creates the window, so it can be looked at on the next line
        // while the answer is still open.
        Answer answer = start(picker->choose(std::move(targets)));
        EXPECT_TRUE(picker->window() && picker->window()->rootObject()) << "the picker's view did not load";
        EXPECT_TRUE(QTest::qWaitForWindowExposed(picker->window()));
        settle();
        return answer;
    }

    // Needs a choice to have been started before, as it dereferences the picker's window.
    QQuickView &view() const { return *picker->window(); }
    QQuickItem *item(const QString &objectName) const { return QmlScene::findItem(view().rootObject(), objectName); }
    QPoint centreOf(const QString &objectName) const
    {
        // A missing item is recorded as a failure and gives the origin, so the test goes on
        // instead of reading through null.
        const QQuickItem *found = item(objectName);
        EXPECT_TRUE(found) << objectName.toStdString();
        return found ? found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint() : QPoint();
    }
    void click(const QString &objectName)
    {
        QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, centreOf(objectName));
        settle();
    }
    void doubleClick(const QString &objectName)
    {
        QTest::mouseDClick(&view(), Qt::LeftButton, Qt::NoModifier, centreOf(objectName));
        settle();
    }
    void press(Qt::Key key)
    {
        QTest::keyClick(&view(), key);
        settle();
    }
    // Lets the effects of an input arrive before the next step: pending events are handled, then
    // the items' polish, which positions them, and then whatever that posted. Click positions read
    // earlier could be those of the old layout.
    void settle()
    {
        QCoreApplication::processEvents();
        QTest::qWait(1);
        QQuickTest::qWaitForPolish(&view());
        QCoreApplication::processEvents();
    }
    // Reads effectiveEnabled from the button itself, so it tells what the user would find and not
    // just what the model holds.
    bool shareEnabled() const
    {
        const QQuickItem *button = item(QStringLiteral("shareButton"));
        EXPECT_TRUE(button);
        return button && button->property("effectiveEnabled").toBool();
    }
    void snap(const QString &name)
    {
        QTest::qWait(200); // the selection's colour finishes fading in
        view().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    // Declared before the picker, so it is destroyed after it.
    Localization english {AppLanguage::en};
    std::unique_ptr<ShareTargetPicker> picker = std::make_unique<ShareTargetPicker>();
};

TEST_F(ShareTargetPickerTest, OffersTheScreensThenTheWindowsUnderTheirHeadings)
{
    ShareTargetListModel model;
    model.setTargets(desktop());
    const auto text = [&](int row, int role) { return model.data(model.index(row), role).toString(); };

    ASSERT_EQ(model.rowCount(), 5);
    // A screen's title is its number among the screens, and the system's name for it moves to the
    // detail line with the size. eDP-1 is third in the offer but becomes Screen 2. Windows keep
    // their own title and show just the size.
    EXPECT_EQ(text(0, ShareTargetListModel::titleRole), QStringLiteral("Screen 1"));
    EXPECT_EQ(text(0, ShareTargetListModel::detailRole), QStringLiteral("HDMI-1 · 2560 × 1440"));
    EXPECT_EQ(text(1, ShareTargetListModel::titleRole), QStringLiteral("Screen 2"));
    EXPECT_EQ(text(1, ShareTargetListModel::detailRole), QStringLiteral("eDP-1 · 1920 × 1200"));
    EXPECT_EQ(text(2, ShareTargetListModel::titleRole),
              QStringLiteral("Quarterly plan – Budget.ods – LibreOffice Calc"));
    EXPECT_EQ(text(2, ShareTargetListModel::detailRole), QStringLiteral("1280 × 860"));
    EXPECT_EQ(text(4, ShareTargetListModel::titleRole), QStringLiteral("<b>Bold</b> &amp; <i>tags</i>"));
    for (int row = 0; row < 5; ++row) {
        const bool isScreen = row < 2;
        EXPECT_EQ(text(row, ShareTargetListModel::groupKeyRole),
                  isScreen ? QStringLiteral("room.sharePicker.screens") : QStringLiteral("room.sharePicker.windows"));
        EXPECT_EQ(text(row, ShareTargetListModel::symbolRole),
                  isScreen ? QStringLiteral("display") : QStringLiteral("macwindow"));
        // A heading belongs above the first row of each kind: row 0 for the screens, row 2 for the
        // windows.
        EXPECT_EQ(model.data(model.index(row), ShareTargetListModel::startsGroupRole).toBool(), row == 0 || row == 2);
    }

    // The targets are not set again, so titles must be put into words when they are read and not
    // when the offer is made.
    english.use(AppLanguage::de);
    EXPECT_EQ(text(0, ShareTargetListModel::titleRole), QStringLiteral("Bildschirm 1"));
}

TEST_F(ShareTargetPickerTest, TheSelectionMovesWithinTheListAndClearsWithANewOffer)
{
    ShareTargetListModel model;
    int notices = 0;
    QObject::connect(&model, &ShareTargetListModel::selectionChanged, [&] { ++notices; });
    model.setTargets(desktop());
    EXPECT_FALSE(model.selectedTarget());
    // An offer that finds nothing selected changes no selection, so it sends no notice.
    EXPECT_EQ(notices, 0);

    struct Step
    {
        std::function<void()> act;
        int selectedRow;
    };
    // Each step starts where the last one ended. Down from no selection takes row 0, and up from
    // there stays; down from 3 gives 4, the last row, and stays there. A row that does not exist,
    // such as 9 or -1, clears the selection, and up from none takes the last row.
    const Step steps[] {
        {[&] { model.moveSelection(1); }, 0},  {[&] { model.moveSelection(-1); }, 0}, {[&] { model.select(3); }, 3},
        {[&] { model.moveSelection(1); }, 4},  {[&] { model.moveSelection(1); }, 4},  {[&] { model.select(9); }, -1},
        {[&] { model.moveSelection(-1); }, 4}, {[&] { model.select(-1); }, -1},
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(model.selectedRow(), step.selectedRow);
        // Goes through all rows to catch a second one still marked after a move.
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.data(model.index(row), ShareTargetListModel::isSelectedRole).toBool(),
                      row == step.selectedRow);
        }
    }
    model.select(2);
    // Row 2 is the first window, which is entry 1 of the offer.
    EXPECT_EQ(model.selectedTarget(), desktop().at(1));
    notices = 0;
    model.setTargets({screen(QStringLiteral("DP-2"), {1280, 1024})});
    EXPECT_FALSE(model.hasSelection());
    // Clearing the selection for the new offer is announced once, not once per change inside the
    // model.
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(ShareTargetPickerTest, SharesTheRowTheUserSelects)
{
    const Answer answer = open(desktop());
    EXPECT_TRUE(picker->isOpen());
    EXPECT_TRUE(view().isVisible());
    EXPECT_EQ(view().title(), QStringLiteral("Choose what to share"));
    EXPECT_FALSE(shareEnabled()) << "nothing is selected yet";
    EXPECT_FALSE(item(QStringLiteral("emptyState"))->isVisible());

    // Selecting and sharing are two steps here: the click enables the button, and the answer must
    // still be open.
    click(QStringLiteral("target2"));
    EXPECT_TRUE(shareEnabled());
    EXPECT_FALSE(answer->done) << "selecting is not sharing";
    snap(QStringLiteral("share-picker"));

    click(QStringLiteral("shareButton"));
    ASSERT_TRUE(finish(answer).value);
    EXPECT_EQ(*answer->value, desktop().at(1));
    EXPECT_FALSE(view().isVisible());
    EXPECT_FALSE(picker->isOpen());
}

// Two windows of one name (the call window of two people's Plendix on one
// desktop) are numbered apart, and each target shows its picture.
TEST_F(ShareTargetPickerTest, WindowsOfOneNameAreToldApartAndEveryTargetShowsItsPicture)
{
    // Takes the target by value, so the caller's copy gets no picture.
    const auto pictured = [](CaptureTarget target, QColor colour) {
        target.thumbnail = QImage(QSize(160, 90), QImage::Format_RGB32);
        target.thumbnail.fill(colour);
        return target;
    };
    const QString design = QStringLiteral("Design — Plendix");
    // The middle two share title and size and differ in id and colour alone; the last has no
    // picture, for the check on hasImage.
    const QList<CaptureTarget> offered {
        pictured(screen(QStringLiteral("screen0"), {1280, 1024}), QColor(0x30, 0x50, 0x90)),
        pictured(window(QStringLiteral("a1"), design, {1184, 668}), QColor(0x2a, 0x7f, 0x3c)),
        pictured(window(QStringLiteral("b2"), design, {1184, 668}), QColor(0xb0, 0x40, 0x30)),
        window(QStringLiteral("c3"), QStringLiteral("Terminal"), {800, 500}),
    };
    const Answer answer = open(offered);
    // Looks inside the row's own item, because targetTitle is a name each row uses again.
    const auto titleOf = [&](int row) {
        return QmlScene::findItem(item(QStringLiteral("target%1").arg(row)), QStringLiteral("targetTitle"))
            ->property("text")
            .toString();
    };
    // The numbers are added just to titles that occur more than once; Terminal stays as it is.
    EXPECT_EQ(titleOf(1), QStringLiteral("Design — Plendix (1)"));
    EXPECT_EQ(titleOf(2), QStringLiteral("Design — Plendix (2)"));
    EXPECT_EQ(titleOf(3), QStringLiteral("Terminal"));
    for (int row = 0; row < 4; ++row) {
        const QQuickItem *thumbnail
            = QmlScene::findItem(item(QStringLiteral("target%1").arg(row)), QStringLiteral("targetThumbnail"));
        ASSERT_TRUE(thumbnail) << row;
        EXPECT_EQ(thumbnail->property("hasImage").toBool(), row < 3) << row;
    }
    const QImage drawn = view().grabWindow();
    const QQuickItem *second = QmlScene::findItem(item(QStringLiteral("target2")), QStringLiteral("targetThumbnail"));
    // Scene coordinates are in logical pixels and the grabbed image is in device pixels, so the
    // point is scaled: at a ratio of 2, (80, 45) becomes (160, 90).
    const QPoint middle
        = second->mapToScene(QPointF(second->width() / 2, second->height() / 2)).toPoint() * view().devicePixelRatio();
    EXPECT_EQ(QColor(drawn.pixel(middle)), QColor(0xb0, 0x40, 0x30)) << "the second window's own picture";

    click(QStringLiteral("target2"));
    snap(QStringLiteral("share-picker-pictures"));
    click(QStringLiteral("shareButton"));
    ASSERT_TRUE(finish(answer).value);
    // The id is compared since the titles in the offer could not tell the two windows apart.
    EXPECT_EQ(answer->value->value().id, QStringLiteral("window:b2"));
}

TEST_F(ShareTargetPickerTest, ShowsEveryTitleAsPlainTextOnOneLine)
{
    open(desktop());
    const QQuickItem *markup = QmlScene::findItem(item(QStringLiteral("target4")), QStringLiteral("targetTitle"));
    ASSERT_TRUE(markup);
    EXPECT_EQ(markup->property("text").toString(), QStringLiteral("<b>Bold</b> &amp; <i>tags</i>"));
    // As plain text the tags and the entity appear as typed; a text item left to detect the format
    // could render them as markup.
    EXPECT_EQ(markup->property("textFormat").toInt(), int(Qt::PlainText));

    const QQuickItem *longTitle = QmlScene::findItem(item(QStringLiteral("target3")), QStringLiteral("targetTitle"));
    ASSERT_TRUE(longTitle);
    EXPECT_TRUE(longTitle->property("truncated").toBool()) << "a long title is elided within its row";
}

TEST_F(ShareTargetPickerTest, DoubleClickOrTheKeyboardSharesAtOnce)
{
    Answer answer = open(desktop());
    doubleClick(QStringLiteral("target0"));
    ASSERT_TRUE(finish(answer).value);
    EXPECT_EQ(*answer->value, desktop().at(0));

    // The same picker is opened again, so this also checks that the earlier selection does not
    // carry over.
    answer = open(desktop());
    EXPECT_FALSE(shareEnabled()) << "a new choice starts with nothing selected";
    press(Qt::Key_Return);
    EXPECT_FALSE(answer->done) << "Return without a selection shares nothing";
    // From no selection, three times down reaches row 2 and one up goes back to row 1, the second
    // screen, which is entry 2 of the offer.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Up);
    press(Qt::Key_Return);
    ASSERT_TRUE(finish(answer).value);
    EXPECT_EQ(*answer->value, desktop().at(2));
}

TEST_F(ShareTargetPickerTest, CancellingInAnyWayAnswersNone)
{
    // The lambdas call view() when they run, so they act on the window of the choice then open.
    const std::pair<const char *, std::function<void()>> ways[] {
        {"the Cancel button", [this] { click(QStringLiteral("cancelButton")); }},
        {"Escape", [this] { press(Qt::Key_Escape); }},
        {"closing the window", [this] { view().close(); }},
    };
    for (const auto &[name, cancel] : ways) {
        const Answer answer = open(desktop());
        // Something is selected first, so that a none in the answer comes from cancelling and not
        // from an empty selection.
        click(QStringLiteral("target1"));
        cancel();
        ASSERT_TRUE(finish(answer).done) << name;
        EXPECT_FALSE(answer->error) << name;
        // Cancelling is an ordinary result: no error, the outer value set and the inner one none.
        ASSERT_TRUE(answer->value) << name;
        EXPECT_EQ(*answer->value, std::nullopt) << name;
        EXPECT_FALSE(view().isVisible()) << name;
        EXPECT_FALSE(picker->isOpen()) << name;
    }
}

TEST_F(ShareTargetPickerTest, TheArrowKeysKeepTheSelectionInSightOfALongList)
{
    // The five desktop targets take rows 0 to 4, and as windows follow the screens in the order
    // offered, Document 1 lands on row 5. Seventeen presses from no selection reach row 16, which
    // is Document 12.
    QList<CaptureTarget> crowded = desktop();
    for (int number = 1; number <= 14; ++number) {
        crowded.append(
            window(QString::number(0x6000000 + number, 16), QStringLiteral("Document %1").arg(number), {1024, 768}));
    }
    const Answer answer = open(crowded);
    for (int step = 0; step < 17; ++step) {
        press(Qt::Key_Down);
    }
    const QQuickItem *list = item(QStringLiteral("targetList"));
    const QQuickItem *selected = item(QStringLiteral("target16"));
    ASSERT_TRUE(list && selected);
    // Both rectangles are brought into scene coordinates, since the row's own position is relative
    // to the scrolled content.
    const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    const QRectF row = selected->mapRectToScene(QRectF(0, 0, selected->width(), selected->height()));
    EXPECT_TRUE(shown.contains(row)) << "the selected row is scrolled into the list's view";
    snap(QStringLiteral("share-picker-long"));

    press(Qt::Key_Return);
    ASSERT_TRUE(finish(answer).value);
    EXPECT_EQ((*answer->value)->title, QStringLiteral("Document 12"));
}

TEST_F(ShareTargetPickerTest, AnEmptyOfferSaysThereIsNothingToShare)
{
    const Answer answer = open({});
    EXPECT_TRUE(item(QStringLiteral("emptyState"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("targetList"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("emptyTitle"))->property("text").toString(), QStringLiteral("Nothing to share"));
    EXPECT_FALSE(shareEnabled());
    // With no rows there is nothing to move to or to share, so both keys leave the choice open.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_FALSE(answer->done);
    snap(QStringLiteral("share-picker-empty"));

    press(Qt::Key_Escape);
    ASSERT_TRUE(finish(answer).value);
    EXPECT_EQ(*answer->value, std::nullopt);
}

TEST_F(ShareTargetPickerTest, ASecondChoiceWhileOpenIsRefusedAndTheOpenOneCarriesOn)
{
    const Answer first = open(desktop());
    click(QStringLiteral("target3"));
    QQuickView *const shown = picker->window();
    // Hidden on purpose: the window being visible later then shows that the refused choice brought
    // the open one back.
    view().hide();

    const Answer second = start(picker->choose({screen(QStringLiteral("DP-9"), {800, 600})}));
    ASSERT_TRUE(finish(second).error);
    // The outcome keeps the exception as a pointer, so it is thrown again to check its type.
    EXPECT_THROW(std::rethrow_exception(second->error), CaptureError);
    EXPECT_EQ(picker->window(), shown) << "no second window";
    EXPECT_TRUE(view().isVisible()) << "the open choice comes back to the front";
    EXPECT_EQ(picker->targets()->rowCount(), 5) << "the open choice keeps its offer";
    EXPECT_FALSE(first->done);

    settle();
    click(QStringLiteral("shareButton"));
    ASSERT_TRUE(finish(first).value);
    // Row 3 was selected before the refused attempt, and the share button still acts on it.
    EXPECT_EQ(*first->value, desktop().at(3));

    const Answer later = open({screen(QStringLiteral("DP-9"), {800, 600})});
    EXPECT_EQ(picker->window(), shown) << "the window is kept for the next choice";
    press(Qt::Key_Down);
    // The Enter key of the number pad works like Return.
    press(Qt::Key_Enter);
    ASSERT_TRUE(finish(later).value);
    EXPECT_EQ(picker->targets()->rowCount(), 1);
}

TEST_F(ShareTargetPickerTest, AChoiceOutlivingThePickerEndsAsCancelled)
{
    // The chooser is made from a plain pointer to the picker, and this test uses it both before
    // and after the picker is gone.
    const X11CaptureSource::Chooser chooser = ShareTargetPicker::chooser(picker.get());
    const Answer answer = start(chooser(desktop()));
    EXPECT_TRUE(picker->isOpen());
    // Destroying the picker must finish the pending choice with none; otherwise whoever awaits it
    // would wait forever.
    picker.reset();
    ASSERT_TRUE(finish(answer).value);
    EXPECT_EQ(*answer->value, std::nullopt);

    // Once the picker is gone, a new choice fails with a CaptureError instead of counting as
    // cancelled, so the caller can tell the two apart.
    const Answer afterwards = start(chooser(desktop()));
    ASSERT_TRUE(finish(afterwards).error);
    EXPECT_THROW(std::rethrow_exception(afterwards->error), CaptureError);
}

} // namespace
