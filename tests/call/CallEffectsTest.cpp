/*
 * Checks that the camera effects chosen for a call reach the frames its camera track renders, and
 * that the short label shown with them comes and goes on time. The tests set preferences through
 * cameraEffects(), push one evenly coloured frame through the local track and look at the colour
 * that comes out. Tests that look at frames join first, because the track is found through the
 * media room; the refusal and label timing tests work without a call. Label time runs on `marks`,
 * so it passes only when a test advances it.
 */
#include "call/CallFixture.h"

#include <QSignalSpy>

namespace {

// The frames Ada's camera track sends, as its renderers see them.
QImage sentFrame(CallSession &engine, const QImage &captured)
{
    const std::optional<MediaParticipant> local = engine.mediaRoom()->localParticipant();
    if (!local) {
        return {};
    }
    for (const MediaTrackPublication &track : local->tracks) {
        if (track.source == MediaTrackSource::camera && track.videoTrack) {
            QImage sent;
            // The slot writes to a local variable by reference, so the connection has to end
            // before this function returns. The result is read right after the push, which means
            // only a frame rendered during pushFrame counts.
            const QMetaObject::Connection watching
                = QObject::connect(track.videoTrack.data(), &MediaVideoTrack::frameRendered,
                                   [&sent](const QImage &frame) { sent = frame; });
            track.videoTrack->pushFrame(captured);
            QObject::disconnect(watching);
            return sent;
        }
    }
    return {};
}

QImage skinFrame()
{
    QImage frame(64, 36, QImage::Format_RGB32);
    // Three different channel values make a lost colour visible: 200, 150, 120 fails isGrey, so
    // only a filter can make this frame pass.
    frame.fill(QColor(200, 150, 120));
    return frame;
}

bool isGrey(const QImage &frame)
{
    // One pixel is enough because the test frame has one colour throughout.
    const QColor pixel = frame.pixelColor(3, 3);
    return pixel.red() == pixel.green() && pixel.green() == pixel.blue();
}

CameraEffectsPreferences withFilter(CameraFilter filter)
{
    CameraEffectsPreferences effects;
    effects.filter = filter;
    return effects;
}

class CallEffects : public CallFixture
{
protected:
    void joinAda() { ASSERT_TRUE(await(ada().join(roomId))); }
};

} // namespace

TEST_F(CallEffects, TheCameraTrackSendsTheEffectsAndKeepsThemAcrossCameraRestarts)
{
    joinAda();
    const QImage captured = skinFrame();
    EXPECT_EQ(sentFrame(ada(), captured), captured) << "no effect: the frame as captured";
    // Holding the pointer keeps the first processor alive, so a later one cannot reuse its address
    // and pass for the same object below.
    const std::shared_ptr<FrameEffects> first = ada().cameraEffects()->effects().current();
    ASSERT_TRUE(first);

    ada().cameraEffects()->apply(withFilter(CameraFilter::blackAndWhite));
    EXPECT_TRUE(isGrey(sentFrame(ada(), captured)));
    EXPECT_EQ(ada().cameraEffects()->pending().filter, CameraFilter::blackAndWhite);

    // Turning the camera off and on replaces the track; the filter is not applied again, so a grey
    // frame afterwards proves that the choice was carried over.
    await(ada().ownMedia()->setCamera(false));
    await(ada().ownMedia()->setCamera(true));
    EXPECT_NE(ada().cameraEffects()->effects().current(), first) << "each camera track gets a fresh processor";
    EXPECT_TRUE(isGrey(sentFrame(ada(), captured)));
}

TEST_F(CallEffects, TheOwnFilterIsRefusedWhileABackgroundOrFramingIsOn)
{
    QList<CameraEffectsPreferences> saved;
    QObject::connect(ada().cameraEffects(), &CallCameraEffects::ownFilterApplied,
                     [&saved](const CameraEffectsPreferences &effects) { saved.append(effects); });
    // The first round has a blurred background without framing, the second framing without a
    // background, so each alone must be enough to refuse the filter.
    for (const bool framing : {false, true}) {
        CameraEffectsPreferences effects;
        effects.background = framing ? BackgroundEffect() : BackgroundEffect::blur();
        effects.autoFaceFraming = framing;
        ada().cameraEffects()->apply(effects);
        ada().cameraEffects()->applyOwnFilter(CameraFilter::sunset);
        EXPECT_EQ(ada().cameraEffects()->ownTransientLabel(),
                  QStringLiteral("Turn off the background and face framing to use filters"));
        EXPECT_EQ(ada().cameraEffects()->pending(), effects);
        EXPECT_EQ(ada().cameraEffects()->effects().effects(), effects);
    }
    EXPECT_TRUE(saved.isEmpty());

    // Default preferences turn off both background and framing, after which the same filter is
    // accepted and announced exactly once.
    ada().cameraEffects()->apply({});
    ada().cameraEffects()->applyOwnFilter(CameraFilter::sunset);
    EXPECT_EQ(ada().cameraEffects()->pending().filter, CameraFilter::sunset);
    EXPECT_EQ(ada().cameraEffects()->effects().effects().filter, CameraFilter::sunset);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.front().filter, CameraFilter::sunset);
    EXPECT_EQ(ada().cameraEffects()->ownTransientLabel(), QStringLiteral("Sunset"));
}

TEST_F(CallEffects, TheTransientLabelStaysOnePointFourSecondsAfterTheLastText)
{
    QSignalSpy changes(ada().cameraEffects(), &CallCameraEffects::ownTransientLabelChanged);
    ada().cameraEffects()->showOwnTransientLabel(QStringLiteral("Warm"));
    // Warm appears at 0 ms and Cool at 1000 ms. At 2399 ms Cool still shows and at 2400 ms it
    // goes; a countdown left from Warm would have cleared it at 1400 ms.
    marks.advance(std::chrono::milliseconds(1000));
    ada().cameraEffects()->showOwnTransientLabel(QStringLiteral("Cool"));
    marks.advance(std::chrono::milliseconds(1399));
    EXPECT_EQ(ada().cameraEffects()->ownTransientLabel(), QStringLiteral("Cool"));
    marks.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ada().cameraEffects()->ownTransientLabel(), std::nullopt);
    EXPECT_EQ(changes.count(), 3) << "Warm, Cool, then cleared once";
    marks.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(CallEffects, LeavingClearsTheTransientLabel)
{
    joinAda();
    ada().cameraEffects()->showOwnTransientLabel(QStringLiteral("Warm"));
    await(ada().leave());
    EXPECT_EQ(ada().cameraEffects()->ownTransientLabel(), std::nullopt);
    // A label shown after the call has ended must still time out by itself.
    ada().cameraEffects()->showOwnTransientLabel(QStringLiteral("Cool"));
    marks.advance(std::chrono::milliseconds(1400));
    EXPECT_EQ(ada().cameraEffects()->ownTransientLabel(), std::nullopt);
}
