/*
 * Checks what a click on a participant's bubble does and what its menu offers: muting, volume,
 * hiding the video and removal for someone else, camera filters and a photo for oneself. The first
 * two tests need no call and cover the order of the filters and their swatches. The others run in
 * a test call as Ada, with one bubble object for Bo and one for herself, and mostly read the
 * outcome back from her session. A fetched menu is a snapshot, so the tests fetch it again after a
 * change.
 */
#include "ui/callwindow/ParticipantBubbleActions.h"

#include "ui/callwindow/AdaAndBoInACall.h"
#include "ui/callwindow/LocalBubbleMenu.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Kind = PlendixMenuItem::Kind;

TEST(LocalBubbleMenu, StepsThroughTheFiltersInOrderAndWrapsAround)
{
    // Covers the first step, the last step and the wrap: focusDark ends the order and leads back
    // to natural.
    EXPECT_EQ(LocalBubbleMenu::next(CameraFilter::natural), CameraFilter::brighten);
    EXPECT_EQ(LocalBubbleMenu::next(CameraFilter::loFiChill), CameraFilter::focusDark);
    EXPECT_EQ(LocalBubbleMenu::next(CameraFilter::focusDark), CameraFilter::natural);
}

TEST(LocalBubbleMenu, OnlyFiltersWithColoursGetASwatchDrawnLeftToRight)
{
    // The palettes themselves say what to expect, so a filter added to the list is checked without
    // a change here: its swatch is null exactly when it has no palette.
    for (const CameraFilter filter : CameraFilters::all) {
        EXPECT_EQ(LocalBubbleMenu::swatch(filter).isNull(), !CameraFilters::palette(filter).has_value())
            << CameraFilters::rawValue(filter).toStdString();
    }
    const QImage sunset = LocalBubbleMenu::swatch(CameraFilter::sunset);
    EXPECT_EQ(sunset.deviceIndependentSize(), QSizeF(24, 10));
    // The size above is in logical units, but pixelColor() takes device pixels. At a ratio of 2
    // the swatch is 48 by 20 pixels, so x = 2 and x = 45 lie near its two ends and y = 10 is half
    // way down.
    const QColor left = sunset.pixelColor(2, 10);
    const QColor right = sunset.pixelColor(45, 10);
    EXPECT_GT(left.red(), left.blue()) << "orange on the left";
    EXPECT_GT(right.blue(), right.green()) << "purple on the right";
    EXPECT_EQ(sunset.pixelColor(0, 0).alpha(), 0) << "rounded corners";
}

// Seen from Ada's side.
class BubbleActions : public AdaAndBoInACall
{
protected:
    void SetUp() override
    {
        // The base class comes first because the bubbles need its call and the ids of both
        // participants.
        AdaAndBoInACall::SetUp();
        boBubble.setSession(&ada());
        boBubble.setParticipantId(boId);
        ownBubble.setSession(&ada());
        ownBubble.setParticipantId(adaId);
    }

    // Looks the participant up on each call, so the value is the current one and not a copy from
    // before the click.
    double volumeOfBo() { return boBubble.participant()->volume; }

    static QList<Kind> kindsOf(const QList<PlendixMenuItem> &entries)
    {
        QList<Kind> kinds;
        for (const PlendixMenuItem &entry : entries) {
            kinds.append(entry.kind);
        }
        return kinds;
    }

    ParticipantBubbleActions boBubble;
    ParticipantBubbleActions ownBubble;
};

TEST_F(BubbleActions, AClickOnSomeoneElseMutesThemForThisUserOnly)
{
    const QString name = boBubble.participant()->displayName;
    EXPECT_EQ(boBubble.actionLabel(), QStringLiteral("Mute %1 for me").arg(name));
    EXPECT_FALSE(boBubble.isPressed());
    QSignalSpy changes(&boBubble, &TileActions::changed);

    boBubble.runPrimaryAction();
    // Muting someone for oneself is expressed through their volume: 0.0 is muted, and the second
    // click below brings it back to 1.0.
    EXPECT_EQ(volumeOfBo(), 0.0);
    EXPECT_TRUE(boBubble.isPressed());
    EXPECT_EQ(boBubble.actionLabel(), QStringLiteral("Unmute %1 for me").arg(name));
    EXPECT_FALSE(changes.isEmpty()) << "the bubble hears that its look changed";
    EXPECT_TRUE(boBubble.menuItems().at(1).isOn) << "the menu opened now shows the mute";

    boBubble.runPrimaryAction();
    EXPECT_EQ(volumeOfBo(), 1.0);
}

TEST_F(BubbleActions, TheParticipantMenuActsOnTheEngine)
{
    QList<PlendixMenuItem> entries = boBubble.menuItems();
    // The fixed indices below depend on this layout, so a mismatch has to stop the test here,
    // before an entry is run. Index 1 mutes, 2 is the volume, 3 holds the volume presets, 4 hides
    // the video and 6 removes the participant.
    ASSERT_EQ(kindsOf(entries),
              (QList<Kind> {Kind::heading, Kind::toggle, Kind::slider, Kind::submenu, Kind::toggle, Kind::separator,
                            Kind::item}));

    // The slider speaks in percent and the volume is a factor. 87 is stored as 0.85, so the value
    // is snapped to a step instead of being taken as it is.
    entries.at(2).slider.onChange(87);
    EXPECT_DOUBLE_EQ(volumeOfBo(), 0.85);
    // The fifth preset is 200 percent, stored as 2.0, and the slider of a newly fetched menu reads
    // 200 again.
    entries.at(3).items.at(4).action();
    EXPECT_DOUBLE_EQ(volumeOfBo(), 2.0);
    EXPECT_EQ(boBubble.menuItems().at(2).slider.percent, 200);

    entries.at(4).action();
    EXPECT_TRUE(boBubble.participant()->isVideoLocallyHidden);

    QSignalSpy needsFullSize(&boBubble, &ParticipantBubbleActions::needsFullSize);
    entries = boBubble.menuItems();
    // Removal does not happen on the click. The entry leaves a pending removal on the roster, for
    // a confirmation to act on, and asks for the full-size window.
    entries.at(6).action();
    ASSERT_TRUE(ada().roster()->pendingRemoval());
    EXPECT_EQ(*ada().roster()->pendingRemoval(), ParticipantBubbleActions::menuModel(*boBubble.participant()));
    EXPECT_EQ(needsFullSize.count(), 1) << "a surface without room for the confirmation brings the window up";
}

TEST_F(BubbleActions, AClickOnTheOwnBubbleStepsToTheNextFilter)
{
    EXPECT_EQ(ownBubble.actionLabel(), QStringLiteral("Next camera filter"));
    CameraEffectsPreferences effects;
    // Starts from the last filter, so the first click has to wrap to natural before the second
    // moves on to brighten.
    effects.filter = CameraFilter::focusDark;
    ada().cameraEffects()->apply(effects);

    ownBubble.runPrimaryAction();
    EXPECT_EQ(ada().cameraEffects()->pending().filter, CameraFilter::natural);
    ownBubble.runPrimaryAction();
    EXPECT_EQ(ada().cameraEffects()->pending().filter, CameraFilter::brighten);
    EXPECT_EQ(ada().cameraEffects()->ownTransientLabel(), QStringLiteral("Brighten"));

    const QList<PlendixMenuItem> filters = ownBubble.menuItems().at(0).items;
    // While the filters are usable there is no heading, so an entry's index is also its index in
    // CameraFilters::all. When they are blocked a heading comes first and makes it 14 entries.
    ASSERT_EQ(filters.size(), 13);
    for (qsizetype index = 0; index < filters.size(); ++index) {
        EXPECT_EQ(filters.at(index).isOn, CameraFilters::all.at(index) == CameraFilter::brighten) << index;
        EXPECT_TRUE(filters.at(index).isEnabled);
    }
    filters.at(8).action();
    EXPECT_EQ(ada().cameraEffects()->pending().filter, CameraFilter::campfire);
}

TEST_F(BubbleActions, ABackgroundOrFaceFramingBlocksTheFilters)
{
    const QString blocked = QStringLiteral("Turn off the background and face framing to use filters");
    // Either effect alone is enough to block. Each round starts from new preferences, so the
    // second has no background left over from the first.
    for (const bool byBackground : {true, false}) {
        CameraEffectsPreferences effects;
        effects.filter = CameraFilter::warm;
        if (byBackground) {
            effects.background = BackgroundEffect::blur();
        } else {
            effects.autoFaceFraming = true;
        }
        ada().cameraEffects()->apply(effects);

        const QList<PlendixMenuItem> filters = ownBubble.menuItems().at(0).items;
        ASSERT_EQ(filters.size(), 14);
        EXPECT_EQ(filters.at(0).kind, Kind::heading);
        EXPECT_EQ(filters.at(0).title, blocked);
        // Skips the heading at index 0, so this speaks only of the filters: they remain listed,
        // but none can be chosen.
        EXPECT_TRUE(std::none_of(filters.cbegin() + 1, filters.cend(),
                                 [](const PlendixMenuItem &entry) { return entry.isEnabled; }));

        // A click while blocked leaves the filter at warm and shows the same sentence as the
        // menu's heading, so the user learns why nothing changed.
        ownBubble.runPrimaryAction();
        EXPECT_EQ(ada().cameraEffects()->pending().filter, CameraFilter::warm);
        EXPECT_EQ(ada().cameraEffects()->ownTransientLabel(), blocked);
    }
}

TEST_F(BubbleActions, ThePhotoNeedsTheCameraOn)
{
    QSignalSpy photo(&ownBubble, &ParticipantBubbleActions::photoRequested);
    await(ada().ownMedia()->setCamera(false));
    settle();
    // Makes sure the camera really is off, since the title and the disabled state below mean
    // nothing otherwise.
    ASSERT_FALSE(ada().ownMedia()->isCameraEnabled());
    // Without the camera the entry keeps its place at index 1 and its title gives the reason. This
    // copy does not follow later changes, so it is fetched again once the camera is on.
    PlendixMenuItem entry = ownBubble.menuItems().at(1);
    EXPECT_EQ(entry.title, QStringLiteral("Turn on your camera to take a photo"));
    EXPECT_FALSE(entry.isEnabled);

    await(ada().ownMedia()->setCamera(true));
    settle();
    ASSERT_TRUE(ada().ownMedia()->isCameraEnabled());
    entry = ownBubble.menuItems().at(1);
    EXPECT_EQ(entry.title, QStringLiteral("Take bubble photo"));
    EXPECT_TRUE(entry.isEnabled);
    entry.action();
    EXPECT_EQ(photo.count(), 1);
}

TEST_F(BubbleActions, SomeoneNotInTheRosterHasNothingToOffer)
{
    ParticipantBubbleActions gone;
    gone.setSession(&ada());
    gone.setParticipantId(QStringLiteral("nobody"));
    EXPECT_FALSE(gone.hasMenu());
    EXPECT_TRUE(gone.menuItems().isEmpty());
    // With an unknown id the click must do nothing. Bo's volume is checked to show that it does
    // not land on another participant instead.
    gone.runPrimaryAction();
    EXPECT_EQ(volumeOfBo(), 1.0);
}

} // namespace
