/*
 * Checks the menu offered for a participant, first as data and then as drawn pixels. A model goes
 * through ParticipantMenu::items together with the callbacks from Calls, and the tests read the
 * entries by index: heading 0, mute 1, slider 2, volume steps 3, hidden video 4, then separator 5
 * and removal 6 where removal is offered. Running an entry writes to the log in Calls. The drawing
 * test builds a real QMenu from such entries and measures contrast in a picture of it.
 */
#include "ui/callwindow/ParticipantMenu.h"

#include "foundation/Localization.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using Kind = PlendixMenuItem::Kind;

// The base model, copied by the tests and then changed in one field. The name holds markup
// characters, so a title that escaped or dropped them would not equal the expected text.
const ParticipantMenuModel kBo {QStringLiteral("bo"), QStringLiteral("Bo <i>"), false, false, 1.0, false};

QList<Kind> kindsOf(const QList<PlendixMenuItem> &entries)
{
    QList<Kind> kinds;
    for (const PlendixMenuItem &entry : entries) {
        kinds.append(entry.kind);
    }
    return kinds;
}

// What each action was called with, in order.
struct Calls
{
    QStringList log;

    ParticipantMenuModel::Actions actions()
    {
        // The callbacks capture this, so a Calls object must stay alive and in place as long as
        // entries built from it may run.
        return {.toggleMuteForMe = [this] { log.append(QStringLiteral("mute")); },
                .setPercent = [this](int percent) { log.append(QStringLiteral("percent %1").arg(percent)); },
                .toggleHiddenVideo = [this] { log.append(QStringLiteral("video")); },
                .remove = [this] { log.append(QStringLiteral("remove")); }};
    }
};

TEST(ParticipantMenu, SnapsToMultiplesOfFiveWithinZeroToTwoHundred)
{
    // Rounding goes to the nearest step: 97 / 5 = 19.4 gives 19 steps, thus 95, while 98 / 5 =
    // 19.6 gives 20, thus 100. -10 and 250 end at the nearer limit.
    const QList<std::pair<int, int>> cases {{-10, 0}, {2, 0}, {3, 5}, {97, 95}, {98, 100}, {250, 200}, {200, 200}};
    for (const auto &[percent, snapped] : cases) {
        EXPECT_EQ(ParticipantMenu::snapped(percent), snapped) << percent;
    }
}

struct VolumeCase
{
    double volume;
    int percent;
    bool isMutedForMe;
    const char *readout;
    // The submenu step that carries the tick; none when the percent is no step.
    std::optional<int> tickedStep;
};

TEST(ParticipantMenu, ShowsTheVolumeAsASnappedPercentInEveryEntry)
{
    const Localization english(AppLanguage::en);
    // A volume is a factor, 1.0 being 100 percent. 0.024 is 2.4 percent and snaps to 0; 0.025 is
    // 2.5 percent, halfway, and goes up to 5; 3.0 is cut to 200. A volume that only snaps to 0
    // reads "Silent" as well, yet its mute toggle stays off.
    const QList<VolumeCase> cases {
        {0.0, 0, true, "Silent", 0},    {1.0, 100, false, "100%", 100},        {0.75, 75, false, "75%", std::nullopt},
        {0.024, 0, false, "Silent", 0}, {0.025, 5, false, "5%", std::nullopt}, {3.0, 200, false, "200%", 200},
    };
    for (const VolumeCase &each : cases) {
        ParticipantMenuModel model = kBo;
        model.volume = each.volume;
        Calls calls;
        const QList<PlendixMenuItem> entries = ParticipantMenu::items(model, english, calls.actions());
        ASSERT_EQ(entries.size(), 7) << each.volume;

        EXPECT_EQ(entries.at(1).isOn, each.isMutedForMe) << each.volume;
        const PlendixMenuSlider &slider = entries.at(2).slider;
        EXPECT_EQ(slider.percent, each.percent) << each.volume;
        EXPECT_EQ(slider.valueText(slider.percent), QString::fromUtf8(each.readout)) << each.volume;

        const QList<PlendixMenuItem> &steps = entries.at(3).items;
        ASSERT_EQ(steps.size(), 5);
        for (qsizetype index = 0; index < steps.size(); ++index) {
            const bool isTicked = steps.at(index).systemImage == QStringLiteral("checkmark");
            // An empty optional equals no step, so at 75 and 5 percent none of the five may be
            // ticked.
            EXPECT_EQ(isTicked, each.tickedStep == ParticipantMenu::keyboardSteps.at(index))
                << each.volume << " step " << ParticipantMenu::keyboardSteps.at(index);
        }
    }
}

TEST(ParticipantMenu, OffersRemovalOnlyForOthersWhoDidNotCreateTheRoom)
{
    const Localization english(AppLanguage::en);
    Calls calls;
    const QList<Kind> common {Kind::heading, Kind::toggle, Kind::slider, Kind::submenu, Kind::toggle};

    const QList<PlendixMenuItem> other = ParticipantMenu::items(kBo, english, calls.actions());
    EXPECT_EQ(kindsOf(other), (common + QList<Kind> {Kind::separator, Kind::item}));
    EXPECT_EQ(other.at(0).title, QStringLiteral("Bo <i>"));
    EXPECT_EQ(other.at(6).title, QStringLiteral("Remove from room"));
    EXPECT_TRUE(other.at(6).isDestructive);
    EXPECT_TRUE(other.at(6).isEnabled);
    EXPECT_EQ(other.at(2).slider.accessibilityLabel, QStringLiteral("Volume for Bo <i>"));
    EXPECT_EQ(other.at(2).slider.stepPercent, 5);
    EXPECT_EQ(other.at(2).slider.maximumPercent, 200);

    // Without the removal its separator must go too, or the menu would end in a line with nothing
    // below it.
    ParticipantMenuModel creator = kBo;
    creator.isRoomCreator = true;
    EXPECT_EQ(kindsOf(ParticipantMenu::items(creator, english, calls.actions())), common);
    ParticipantMenuModel local = kBo;
    local.isLocal = true;
    EXPECT_EQ(kindsOf(ParticipantMenu::items(local, english, calls.actions())), common);
}

TEST(ParticipantMenu, EachEntryRunsItsOwnActionOnly)
{
    const Localization english(AppLanguage::en);
    ParticipantMenuModel model = kBo;
    model.isVideoHidden = true;
    Calls calls;
    const QList<PlendixMenuItem> entries = ParticipantMenu::items(model, english, calls.actions());
    EXPECT_TRUE(entries.at(4).isOn) << "the hidden video shows as on";

    entries.at(6).action();
    EXPECT_EQ(calls.log, QStringList {QStringLiteral("remove")});
    calls.log.clear();

    entries.at(1).action();
    entries.at(2).slider.onChange(85);
    // The fourth volume step stands for 150 percent and reports through the same callback as the
    // slider, so both leave a "percent" line in the log.
    entries.at(3).items.at(3).action();
    entries.at(4).action();
    EXPECT_EQ(calls.log,
              (QStringList {QStringLiteral("mute"), QStringLiteral("percent 85"), QStringLiteral("percent 150"),
                            QStringLiteral("video")}));
}

// The contrast ratio of two opaque colours as the web's accessibility
// guidelines define it: 1 for equal colours, 21 for black on white.
double contrastRatio(const QColor &one, const QColor &other)
{
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    // Sorting the luminances makes the order of the arguments irrelevant and keeps the ratio at 1
    // or above. The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    const double lighter = std::max(luminance(one), luminance(other));
    const double darker = std::min(luminance(one), luminance(other));
    return (lighter + 0.05) / (darker + 0.05);
}

// The strongest contrast any pixel of that part of the picture has against
// the background: a glyph's or a line's core, not its smoothed edge.
double strongestContrast(const QImage &image, const QRect &part, const QColor &background)
{
    // 1 is the lowest possible ratio, so an empty part returns 1. QRect's right and bottom are the
    // last column and row inside it, hence the <= below.
    double strongest = 1;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), background));
        }
    }
    return strongest;
}

// The first column from the left where anything is drawn on the background.
int firstDrawnColumn(const QImage &image, const QColor &background)
{
    // A ratio of 1.5 or less counts as background. If nothing is drawn the result is the width,
    // one past the last column, which the caller must rule out.
    for (int x = 0; x < image.width(); ++x) {
        if (strongestContrast(image, QRect(x, 0, 1, image.height()), background) > 1.5) {
            return x;
        }
    }
    return image.width();
}

// Read on the dark menu as drawn: the volume's readout as text (4.5 : 1) and
// a box that is not ticked as a control's outline (3 : 1), the ticked one too.
TEST(ParticipantMenu, TheVolumeReadoutAndTheTickBoxesStandOutOfTheDarkMenu)
{
    const Localization english(AppLanguage::en);
    ParticipantMenuModel model = kBo;
    model.isVideoHidden = true;
    Calls calls;
    // Declared after calls and so destroyed before it, while the object behind the entries'
    // callbacks still exists.
    PlendixMenuHost host;
    QMenu *menu = host.build(ParticipantMenu::items(model, english, calls.actions()));
    // popup returns at once, unlike exec, so the test can go on; the picture has to wait until the
    // menu is exposed.
    menu->popup({100, 100});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QImage shown = menu->grab().toImage();
    shown.save(QStringLiteral(PLENDIX_SCREENS_DIR "/participant-menu.png"));
    const QList<QAction *> entries = menu->actions();
    ASSERT_EQ(entries.size(), 7);
    // The background is read from the picture itself, near the right edge beside the mute entry,
    // so the ratios hold for the colour really drawn.
    const QColor background = shown.pixelColor(shown.width() - 3, menu->actionGeometry(entries.at(1)).center().y());

    PlendixMenuSliderRow *row = host.sliderRow(2);
    ASSERT_TRUE(row);
    const QImage rowShown = row->grab().toImage();
    QLabel *readout = nullptr;
    for (QLabel *label : row->findChildren<QLabel *>()) {
        readout = label->text() == row->readout() ? label : readout;
    }
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->text(), QStringLiteral("100%"));
    EXPECT_GE(strongestContrast(rowShown, readout->geometry(), background), 4.5) << "the readout";

    // The title starts where the entry without a box starts drawing.
    const QImage submenu = shown.copy(menu->actionGeometry(entries.at(3)));
    const int titleStart = firstDrawnColumn(submenu, background);
    ASSERT_LT(titleStart, submenu.width());
    // Entry 1 is not ticked at volume 1.0, and entry 4 is because the video is hidden, so both
    // looks get measured.
    for (const int index : {1, 4}) {
        const QImage entry = shown.copy(menu->actionGeometry(entries.at(index)));
        // The part ends two pixels short of the title's column, so the bright text cannot pass for
        // the box.
        const QRect box(0, 0, titleStart - 2, entry.height());
        EXPECT_GE(strongestContrast(entry, box, background), 3)
            << entries.at(index)->text().toStdString() << (entries.at(index)->isChecked() ? " ticked" : "");
    }
}

TEST(ParticipantMenu, ModelsDifferingOnlyInHiddenVideoDiffer)
{
    ParticipantMenuModel hidden = kBo;
    hidden.isVideoHidden = true;
    EXPECT_NE(hidden, kBo);
    EXPECT_EQ(ParticipantMenuModel(kBo), kBo);
}

} // namespace
