/*
 * Checks two behaviours of the camera effects: when the filter shortcut takes effect, and how long
 * a transient label stays. The shortcut tests first apply a set of preferences, then use the
 * shortcut and compare the label, the filters handed on for saving and the pending effects. The
 * label test moves a manual clock around the moment a label should vanish. No call is joined for
 * either.
 */
#include "call/CallCameraEffects.h"
#include "call/CallFixture.h"

namespace {

using std::chrono::milliseconds;

// The effects of Ada's camera in English, on a room that needs no call for
// what these tests look at, in the marks' time. What the filter shortcut
// hands on to be saved is written down.
class CameraEffectsInCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Records just the filter of the announced preferences, so an empty list means the
        // shortcut handed nothing on.
        QObject::connect(&effects, &CallCameraEffects::ownFilterApplied, &effects,
                         [this](const CameraEffectsPreferences &changed) { saved.append(changed.filter); });
    }

    LoopbackMediaHub hub;
    LoopbackMediaRoom room {&hub};
    ManualClock marks;
    Localization localization {AppLanguage::en};
    CallCameraEffects effects {room, localization, marks.clock().sleep};
    QList<CameraFilter> saved;
};

struct FilterShortcut
{
    const char *name;
    BackgroundEffect background;
    bool autoFaceFraming;
    std::optional<QString> label;
    QList<CameraFilter> saved;
};

class CameraEffectsFilterShortcut : public CameraEffectsInCall, public ::testing::WithParamInterface<FilterShortcut>
{
};

TEST_P(CameraEffectsFilterShortcut, TakesTheFilterOnlyWithoutABackgroundOrFraming)
{
    CameraEffectsPreferences before;
    before.background = GetParam().background;
    before.autoFaceFraming = GetParam().autoFaceFraming;
    // Puts the background and framing in place before the shortcut, which has to judge by what is
    // already applied.
    effects.apply(before);

    effects.applyOwnFilter(CameraFilter::sunset);

    EXPECT_EQ(effects.ownTransientLabel(), GetParam().label);
    EXPECT_EQ(saved, GetParam().saved);
    // A refused shortcut must leave the earlier filter pending, and the empty list of saved
    // filters tells that case apart.
    EXPECT_EQ(effects.pending().filter, saved.isEmpty() ? before.filter : CameraFilter::sunset);
    EXPECT_EQ(effects.effects().effects(), effects.pending()) << "what is pending is what the camera shows";
}

// A blurred background or face framing is each enough by itself to refuse the filter. The refusal
// is still shown as a label, so the label alone doesn't mean success.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, CameraEffectsFilterShortcut,
    ::testing::Values(
        FilterShortcut {"nothingElseOn", BackgroundEffect(), false, QStringLiteral("Sunset"), {CameraFilter::sunset}},
        FilterShortcut {"aBlurredBackground",
                        BackgroundEffect::blur(),
                        false,
                        QStringLiteral("Turn off the background and face framing to use filters"),
                        {}},
        FilterShortcut {"faceFraming",
                        BackgroundEffect(),
                        true,
                        QStringLiteral("Turn off the background and face framing to use filters"),
                        {}}),
    [](const ::testing::TestParamInfo<FilterShortcut> &info) { return std::string(info.param.name); });

// The clearing of a label that ended early must not cut short the one shown
// after it.
TEST_F(CameraEffectsInCall, AnEndedLabelLeavesTheNextOneItsFullTime)
{
    // "Warm" starts at 0 ms and is ended at 1000 ms, when "Cool" starts. The clearing first
    // planned for "Warm" would fall 1000 ms before that of "Cool".
    effects.showOwnTransientLabel(QStringLiteral("Warm"));
    marks.advance(milliseconds(1000));
    effects.endTransientLabel();
    EXPECT_EQ(effects.ownTransientLabel(), std::nullopt);

    effects.showOwnTransientLabel(QStringLiteral("Cool"));
    // This passes the time at which "Warm" would have run out and stops one millisecond short of
    // the end of "Cool", so a leftover clearing would show here.
    marks.advance(CallCameraEffects::kTransientLabelDuration - milliseconds(1));
    EXPECT_EQ(effects.ownTransientLabel(), QStringLiteral("Cool"));
    marks.advance(milliseconds(1));
    EXPECT_EQ(effects.ownTransientLabel(), std::nullopt);
}

} // namespace
