/*
 * Checks the menu one participant's bubble offers, without drawing it: a model and a set of
 * actions go into ParticipantMenu::items, and the returned entries are read and run directly.
 * Calls stands in for the real actions and writes down what was run, so a test can compare the log
 * with the entries it triggered. The tests address entries by position: heading, mute, volume
 * slider, volume submenu, hidden video, then a separator and the removal where removal is offered.
 * A new entry in the middle therefore shifts the indices used throughout.
 */
#include "ui/call/ParticipantMenu.h"

#include "foundation/Localization.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Kind = PlendixMenuItem::Kind;

// The starting point the tests copy and change in one field. The name contains markup on purpose,
// so that the title and the slider's label show whether it passes through unaltered.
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

    // The lambdas keep a pointer to this object, so it must outlive the entries built from them.
    ParticipantMenuModel::Actions actions()
    {
        return {.toggleMuteForMe = [this] { log.append(QStringLiteral("mute")); },
                .setPercent = [this](int percent) { log.append(QStringLiteral("percent %1").arg(percent)); },
                .toggleHiddenVideo = [this] { log.append(QStringLiteral("video")); },
                .remove = [this] { log.append(QStringLiteral("remove")); }};
    }
};

TEST(ParticipantMenu, SnapsToMultiplesOfFiveWithinZeroToTwoHundred)
{
    // Both sides of the rounding point are covered: 2 falls to 0 and 3 rises to 5, 97 falls to 95
    // and 98 rises to 100. Values outside the range land on its ends.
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
    // 0.024 is 2.4 percent and reads as Silent without counting as muted, since the mute toggle is
    // on just for a volume of 0. 0.025 already comes out as 5, and 3.0 is cut to 200.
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
            // An empty tickedStep equals no number, so for 75 percent this demands that no step is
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
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(kindsOf(other), (common + QList<Kind> {Kind::separator, Kind::item}));
    EXPECT_EQ(other.at(0).title, QStringLiteral("Bo <i>"));
    EXPECT_EQ(other.at(6).title, QStringLiteral("Remove from room"));
    EXPECT_TRUE(other.at(6).isDestructive);
    EXPECT_TRUE(other.at(6).isEnabled);
    EXPECT_EQ(other.at(2).slider.accessibilityLabel, QStringLiteral("Volume for Bo <i>"));
    EXPECT_EQ(other.at(2).slider.stepPercent, 5);
    EXPECT_EQ(other.at(2).slider.maximumPercent, 200);

    ParticipantMenuModel creator = kBo;
    creator.isRoomCreator = true;
    // The separator must go together with the removal, or the menu would end in a bare line.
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
    // The fourth step stands for 150 and reports through the same setPercent action as the slider.
    entries.at(3).items.at(3).action();
    entries.at(4).action();
    EXPECT_EQ(calls.log,
              (QStringList {QStringLiteral("mute"), QStringLiteral("percent 85"), QStringLiteral("percent 150"),
                            QStringLiteral("video")}));
}

TEST(ParticipantMenu, ModelsDifferingOnlyInHiddenVideoDiffer)
{
    ParticipantMenuModel hidden = kBo;
    hidden.isVideoHidden = true;
    EXPECT_NE(hidden, kBo);
    // An unchanged copy compares equal, so the difference above comes from the flag alone.
    EXPECT_EQ(ParticipantMenuModel(kBo), kBo);
}

} // namespace
