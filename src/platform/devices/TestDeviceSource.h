#pragma once

#include "platform/devices/DeviceSource.h"

#include <optional>

// Another source's devices with the test devices added: a moving test pattern
// as a camera, a steady tone as a microphone and a speaker that plays to
// nowhere but can be measured. They let headless machines, the tests and a
// computer without a camera go through every media path.
class TestDeviceSource : public DeviceSource
{
    Q_OBJECT

public:
    enum class Offer {
        always,
        // Only for a kind the computer has no device of; the try-out's choice.
        whereMissing,
    };

    // Inline, so they are there before any constant of another file built
    // from them.
    static inline const QString kCameraId = QStringLiteral("plendix-test-camera");
    static inline const QString kMicrophoneId = QStringLiteral("plendix-test-microphone");
    static inline const QString kSpeakerId = QStringLiteral("plendix-test-speaker");
    // The test camera's source, as a GStreamer launch line: a ball sweeping
    // over a blue ground.
    static inline const QString kCameraSource
        = QStringLiteral("videotestsrc is-live=true pattern=ball motion=sweep "
                         "background-color=0xff20406a foreground-color=0xfff2c14e");

    // system must outlive this source.
    TestDeviceSource(DeviceSource &system, Offer offer, QObject *parent = nullptr);

    // How the environment asks for test devices: PLENDIX_TEST_DEVICES=1 for
    // always, "missing" where the computer has none; none otherwise.
    static std::optional<Offer> requested();

    QList<DeviceOption> audioInputs() const override;
    QList<DeviceOption> audioOutputs() const override;
    QList<DeviceOption> cameras() const override;
    bool isListed() const override { return m_system.isListed(); }

private:
    QList<DeviceOption> withTestDevice(QList<DeviceOption> devices, const QString &id, const QString &name,
                                       bool canBeDefault) const;

    DeviceSource &m_system;
    const Offer m_offer;
};
