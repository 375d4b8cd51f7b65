/*
 * Signs in to the real window against the fake service and compares the positions and sizes of the
 * room cards, in scene coordinates, with the layout worked out from the grid's width and column
 * count. Each test prepares the service's rooms before signing in, because the sign-in helper
 * waits for an exact number of them. The measuring helper then goes through the window sizes,
 * waits at each for the cards to settle, checks them at rest and scrolled, and returns the window
 * to its initial size. Notices and a knock change the space and the cards between rounds, so the
 * same measurements are repeated after each change.
 */
#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "links/LinkNotices.h"
#include "shell/MainWindowController.h"
#include "workspace/WorkspaceStore.h"

#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {

// The name becomes the end of the capture names and failure messages, and expectTheNameFits looks
// for the ending "-wide", so renaming that entry would silently switch off its check for truncated
// names.
struct WindowSize
{
    const char *name;
    QSize size;
};

const WindowSize kSizes[] = {
    {"initial", MainWindowController::kInitialSize},
    {"smallest", MainWindowController::kOutOfCallMinimum},
    {"wide", QSize(1680, 1000)},
};

// Scene coordinates let items with different parents be compared directly. The box includes the
// current scroll offset, so a card's box changes as the page scrolls.
QRectF sceneBox(const QQuickItem *item)
{
    return item->mapRectToScene(item->boundingRect());
}

} // namespace

// The rooms overview measured as laid out, at the window's sizes, under the
// notices and without them, with a few rooms and with many.
class RoomsGrid : public AppHarness
{
protected:
    FakeWorkspaceState &state() { return service.workspaceState(); }
    QString northwindId() { return state().workspaceBySlug(QStringLiteral("northwind"))->id; }

    // Signed in without a keychain, so the keychain notice stands; a link
    // that could not be followed stacks its notice with it.
    void signInUnderTwoNotices(int rooms)
    {
        // Set before the launch, so that the failure is already in place when the sign-in reaches
        // the keychain.
        secrets->setFailure(-25308);
        ASSERT_TRUE(launchAndFillInTheDemoAccount());
        pressReturn();
        ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
        // The count must match exactly. The demo workspace starts with five rooms, so a test that
        // deletes three and adds four passes 6.
        ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == rooms; }));
        app().linkNotices().set(LinkNotice {DeepLinkFailure::of(DeepLinkFailure::Kind::notFound), std::nullopt});
        // Both notices must have stopped moving before anything is measured, since the rooms lie
        // below them and shift with them.
        ASSERT_TRUE(waitFor([&] { return noticeAtRest(QStringLiteral("linkNotice")); }));
        ASSERT_TRUE(waitFor([&] { return noticeAtRest(QStringLiteral("keychainNotice")); }));
    }

    void dismissTheNotices()
    {
        // The click goes to a window position, so each button's place is worked out only after the
        // banner before it is hidden and no longer takes up space.
        for (const char *name : {"linkNotice", "keychainNotice"}) {
            QQuickItem *banner = item(QString::fromLatin1(name));
            ASSERT_NE(banner, nullptr);
            QQuickItem *button = itemBelow(banner, QStringLiteral("noticeDismiss"));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(&window(), Qt::LeftButton, {},
                              button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
            ASSERT_TRUE(waitFor([&] { return !banner->isVisible(); })) << name;
        }
        QQuickItem *rooms = item(QStringLiteral("roomsOverview"));
        ASSERT_TRUE(waitFor([&] { return sceneBox(rooms).top() < 1; })) << "the rooms move back up";
    }

    // Sorted by row and then by column, so that an index gives a card's place in the grid: with
    // three columns, index 4 is the second card of the second row. The order of the child items
    // need not follow the layout.
    QList<QQuickItem *> shownCells()
    {
        QList<QQuickItem *> cells;
        for (QQuickItem *child :
             itemBelow(item(QStringLiteral("roomsOverview")), QStringLiteral("roomsGrid"))->childItems()) {
            if (child->isVisible() && child->objectName().startsWith(QLatin1String("cell-"))) {
                cells.append(child);
            }
        }
        std::sort(cells.begin(), cells.end(),
                  [](QQuickItem *a, QQuickItem *b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
        return cells;
    }

    // An item that does not exist counts as not shown, so this also works for parts of the page
    // that are created on demand.
    bool shows(const QString &objectName)
    {
        QQuickItem *found = item(objectName);
        return found && found->isVisible();
    }

    QQuickItem *grid() { return itemBelow(item(QStringLiteral("roomsOverview")), QStringLiteral("roomsGrid")); }
    // The grid leaves 32 at either side and stops growing at 900: an available width of 800 gives
    // 736, while 1000 would give 936 and is held to 900.
    qreal gridWidth()
    {
        QQuickItem *scroller = itemBelow(item(QStringLiteral("roomsOverview")), QStringLiteral("roomsScroller"));
        return std::min(900.0, scroller->property("availableWidth").toReal() - 64);
    }
    int columns() { return grid()->property("columns").toInt(); }

    // Resizes the window and waits until the grid has placed every card in
    // its column and row for that size.
    bool resizeAndSettle(QSize size)
    {
        window().resize(size);
        return waitFor([&] {
            const QList<QQuickItem *> cells = shownCells();
            // The window takes its size at once, its content on the next polish.
            const QRectF rooms = sceneBox(item(QStringLiteral("roomsOverview")));
            // Until the overview's right edge reaches the new width, the cards still stand where
            // the old size put them and could pass as settled. The check for no cards also guards
            // the call to first() below.
            if (window().size() != size || qAbs(rooms.right() - size.width()) > 0.5 || cells.isEmpty()) {
                return false;
            }
            // The gaps of 16 lie only between columns: 900 in three columns leaves 868, or about
            // 289.3 a card. Index 4 then belongs at x 305.3, one card height and one gap down.
            const qreal width = (gridWidth() - (columns() - 1) * 16) / columns();
            // The first card's height sets the step for every row, so rows of unequal height never
            // count as settled.
            const qreal height = cells.first()->height();
            for (int index = 0; index < cells.size(); ++index) {
                const QPointF place((index % columns()) * (width + 16), (index / columns()) * (height + 16));
                if (qAbs(cells[index]->width() - width) > 0.5
                    || (cells[index]->position() - place).manhattanLength() > 1) {
                    return false;
                }
            }
            return true;
        });
    }

    // At every window size: the cards share the grid's whole width, every
    // name fits inside its card, and every card shows whole or once scrolled
    // to, with the scroll bar saying that the page scrolls.
    void expectEveryCardFitsAtEverySize(const QString &state)
    {
        for (const WindowSize &size : kSizes) {
            const QString shown = state + QLatin1Char('-') + QString::fromLatin1(size.name);
            ASSERT_TRUE(resizeAndSettle(size.size)) << qPrintable(shown);
            QQuickItem *rooms = item(QStringLiteral("roomsOverview"));
            QQuickItem *scroller = itemBelow(rooms, QStringLiteral("roomsScroller"));
            ASSERT_TRUE(scroller);
            // The scroll position and content height are read by property name, and an unknown
            // name would quietly read as zero. Checking the type first keeps the scroll checks
            // from passing on the wrong item.
            auto *view = scroller->property("contentItem").value<QQuickItem *>();
            ASSERT_TRUE(view && view->inherits("QQuickFlickable"));
            // Earlier steps may have left the page scrolled, which would shift the boxes and the
            // capture.
            view->setProperty("contentY", 0);
            capture(shown);

            const QList<QQuickItem *> cells = shownCells();
            // Joins the first card with the last one of the first row. With four columns and three
            // cards that is index 2, and the width check below is skipped because the row is not
            // full.
            const QRectF firstRow
                = sceneBox(cells.first()).united(sceneBox(cells.at(std::min<int>(columns(), cells.size()) - 1)));
            EXPECT_NEAR(firstRow.left(), sceneBox(rooms).left() + 32, 0.5) << qPrintable(shown);
            if (cells.size() >= columns()) {
                EXPECT_NEAR(firstRow.width(), gridWidth(), 1) << qPrintable(shown) << ": the first row spans the grid";
            }
            // The add button is optional: when shown, it follows the join button after a gap of 8
            // and ends the heading; otherwise the join button does.
            EXPECT_NEAR(
                sceneBox(itemBelow(rooms, QStringLiteral("joinByLinkButton"))).right()
                    + (shows(QStringLiteral("addRoomButton")) ? 8 + item(QStringLiteral("addRoomButton"))->width() : 0),
                sceneBox(rooms).left() + 32 + gridWidth(), 1)
                << qPrintable(shown) << ": the heading ends where the grid does";
            for (QQuickItem *cell : cells) {
                expectTheNameFits(cell, shown);
            }

            // Negative when the page is shorter than the pane: 400 of content in 600 gives -200.
            // Hence the limit below is raised to at least zero.
            const qreal scrollRange = view->property("contentHeight").toReal() - view->height();
            const bool scrolls = scrollRange > 0.5;
            auto *bar = scroller->findChild<QQuickItem *>(QStringLiteral("roomsScrollBar"));
            ASSERT_NE(bar, nullptr);
            EXPECT_TRUE(waitFor([&] { return (bar->isVisible() && bar->opacity() > 0.5) == scrolls; }))
                << qPrintable(shown) << (scrolls ? ": a page that scrolls shows its bar" : ": no bar");
            for (QQuickItem *cell : cells) {
                scrollIntoView(cell);
                const QRectF viewport = sceneBox(view);
                EXPECT_TRUE(viewport.contains(sceneBox(cell).adjusted(0.5, 0.5, -0.5, -0.5)))
                    << qPrintable(shown) << ' ' << qPrintable(cell->objectName()) << ": shows whole";
                // A card must come into view without the page being pushed past its end, or a user
                // could not keep it there.
                EXPECT_LE(view->property("contentY").toReal(), std::max(0.0, scrollRange) + 0.5)
                    << qPrintable(shown) << ": within the scroll range";
            }
            if (scrolls) {
                capture(shown + QStringLiteral("-scrolled"));
            }
            view->setProperty("contentY", 0);
        }
        // Callers go on to click and look for items, so they get back the size they started with.
        ASSERT_TRUE(resizeAndSettle(MainWindowController::kInitialSize));
    }

    // Cards without a visible room name are skipped. The people row may be empty, with width zero;
    // otherwise it must also keep 8 clear of the card's bottom edge.
    void expectTheNameFits(QQuickItem *cell, const QString &shown)
    {
        QQuickItem *name = itemBelow(cell, QStringLiteral("roomName"));
        if (!name || !name->isVisible()) {
            return;
        }
        const QString text = name->property("text").toString();
        const QString where = shown + QLatin1Char(' ') + text;
        EXPECT_LE(name->property("contentWidth").toReal(), name->width() + 0.5) << qPrintable(where);
        EXPECT_TRUE(sceneBox(cell).contains(sceneBox(name))) << qPrintable(where);
        QQuickItem *people = itemBelow(cell, QStringLiteral("occupants"));
        ASSERT_NE(people, nullptr);
        EXPECT_TRUE(people->width() == 0 || sceneBox(cell).adjusted(0, 0, 0, -8).contains(sceneBox(people)))
            << qPrintable(where) << ": the people stay inside the card";
        if (isOneLatinWord(text)) {
            EXPECT_EQ(name->property("lineCount").toInt(), 1) << qPrintable(where) << ": a word is never split";
        }
        // Holds at every size, the wide one included, so a Chinese or Japanese name used here must
        // be too long for one line of the widest card.
        if (text.contains(kChineseOrJapanese)) {
            EXPECT_GT(name->property("lineCount").toInt(), 1) << qPrintable(where) << ": breaks between characters";
        }
        // A single long word is exempt, because it has no place to break and may be cut short
        // instead.
        if (shown.endsWith(QLatin1String("-wide")) && !isOneLatinWord(text)) {
            EXPECT_FALSE(name->property("truncated").toBool()) << qPrintable(where) << ": a wide card shows it whole";
        }
    }

    static bool isOneLatinWord(const QString &text)
    {
        return !text.contains(QLatin1Char(' ')) && !text.contains(kChineseOrJapanese);
    }

    // One such character anywhere is enough, so a name that mixes English and Chinese must wrap
    // too and does not count as one Latin word.
    static inline const QRegularExpression kChineseOrJapanese {QStringLiteral("[\\p{Han}\\p{Hiragana}\\p{Katakana}]")};
};

TEST_F(RoomsGrid, AFewRoomsWithLongNamesFillTheirRowAndNamesBreakBetweenWordsOrChineseAndJapaneseCharacters)
{
    for (const char *slug : {"lobby", "design", "coffee"}) {
        state().deleteRoom(state().roomBySlug(northwindId(), QString::fromLatin1(slug))->id);
    }
    state().addRoom(northwindId(), QStringLiteral("Interdepartmentalcollaborations"), QStringLiteral("long"),
                    QStringLiteral("u-demo"));
    state().addRoom(northwindId(), QStringLiteral("Quarterly planning and review of everything"),
                    QStringLiteral("planning"), QStringLiteral("u-demo"));
    state().addRoom(northwindId(), QStringLiteral("デザインチームの週次振り返りと来期の計画"), QStringLiteral("cjk"),
                    QStringLiteral("u-demo"));
    state().addRoom(northwindId(), QStringLiteral("Design 设计评审与季度规划讨论会 sync"), QStringLiteral("mixed"),
                    QStringLiteral("u-demo"));
    signInUnderTwoNotices(6);
    expectEveryCardFitsAtEverySize(QStringLiteral("few-noticed"));

    // A knock shows its badge and stop button whole: the cards keep their
    // full shape, and under the notices the page scrolls.
    const QString focus = state().roomBySlug(northwindId(), QStringLiteral("focus"))->id;
    click(QStringLiteral("cell-") + focus);
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::knocking; }));
    // The workspace stays on screen during a knock, which is what allows the grid to be measured
    // in that state.
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    QQuickItem *stop = itemBelow(item(QStringLiteral("cell-") + focus), QStringLiteral("stopWaitingButton"));
    ASSERT_TRUE(waitFor([&] { return stop && stop->isVisible(); }));
    expectEveryCardFitsAtEverySize(QStringLiteral("few-noticed-knocking"));
    QQuickItem *card = item(QStringLiteral("cell-") + focus);
    for (const char *name : {"lockBadge", "stopWaitingButton"}) {
        EXPECT_TRUE(sceneBox(card).contains(sceneBox(itemBelow(card, QString::fromLatin1(name))))) << name;
    }
    // The measuring leaves the page scrolled to its top, where the button may lie outside the
    // pane, and a click there would miss it.
    scrollIntoView(stop);
    const QPoint onStop = stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2)).toPoint();
    ASSERT_TRUE(QRect(QPoint(), window().size()).contains(onStop));
    QTest::mouseClick(&window(), Qt::LeftButton, {}, onStop);
    // The card keeps its knocking shape until the call is idle again, so the last round must not
    // start earlier.
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::idle; }));

    dismissTheNotices();
    expectEveryCardFitsAtEverySize(QStringLiteral("few"));
}

TEST_F(RoomsGrid, ManyRoomsPageAndAPageTallerThanThePaneScrolls)
{
    for (int number = 1; number <= 35; ++number) {
        state().addRoom(northwindId(), QStringLiteral("Project room %1").arg(number),
                        QStringLiteral("project-%1").arg(number), QStringLiteral("u-demo"));
    }
    signInUnderTwoNotices(40);
    // Seven pages for forty rooms means six to a page: five would need eight pages, and seven only
    // six.
    EXPECT_EQ(item(QStringLiteral("pageText"))->property("text").toString(), QStringLiteral("1 / 7"));
    expectEveryCardFitsAtEverySize(QStringLiteral("many-noticed"));
    dismissTheNotices();
    expectEveryCardFitsAtEverySize(QStringLiteral("many"));
}

// Right after signing in, while the service has not yet answered for the
// rooms, the overview says that they are coming rather than showing a
// workspace that has only the create card.
TEST_F(RoomsGrid, RoomsOnTheirWaySayTheyAreLoading)
{
    using namespace std::chrono_literals;
    // Must be set before the launch. The four seconds are the time in which the loading state can
    // be seen, so the checks up to the first capture have to finish within them.
    service.delay("GET", QStringLiteral("/workspaces/%1/rooms").arg(northwindId()), 4s);
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    click(QStringLiteral("submitButton"));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("roomsLoading")); }));
    EXPECT_FALSE(shows(QStringLiteral("cell-create-room")));
    EXPECT_FALSE(shows(QStringLiteral("addRoomButton")));
    capture(QStringLiteral("rooms-loading"));

    // The store receives the rooms first and the page follows, so each is waited for in turn
    // before the create card is expected.
    ASSERT_TRUE(waitFor([&] { return !app().workspaces()->rooms().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return !shows(QStringLiteral("roomsLoading")); }));
    EXPECT_TRUE(shows(QStringLiteral("cell-create-room")));
    capture(QStringLiteral("rooms-loaded"));
}
