#include "roomaudio/SmartRoomAudioCoordinator.h"

#include "roomaudio/FakeEars.h"
#include "roomaudio/RoomAudioPrinters.h"
#include "roomaudio/UltrasonicToken.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using Payload = SmartRoomAudioPayload;

const QString kAda = QStringLiteral("ada");
const QString kBo = QStringLiteral("bo");

// Two devices in one call whose coordinators talk only through the data
// channel, each with a listener double that hears only what the test says.
// Messages cross after every step of the shared clock, as a real channel
// delivers them later, never inside the sender's pass.
class CoordinatorPair : public ::testing::Test
{
protected:
    struct Device
    {
        explicit Device(ManualClock &time)
            : coordinator(ears, time.clock())
        {
        }

        FakeEars ears;
        SmartRoomAudioCoordinator coordinator;
        QList<Payload> outbox;
        QList<Payload::CoLocationPing> pingsSent;
    };

    CoordinatorPair()
    {
        for (Device *device : {&ada, &bo}) {
            device->coordinator.onPublish = [device](const Payload &payload, bool) {
                device->outbox.append(payload);
                if (const auto *ping = std::get_if<Payload::CoLocationPing>(&payload.value)) {
                    device->pingsSent.append(*ping);
                }
            };
        }
    }

    // Both on loudspeakers, in no network group the service told them of.
    void join()
    {
        ada.coordinator.start(kAda, std::nullopt, {});
        bo.coordinator.start(kBo, std::nullopt, {});
        for (auto [device, other] : {std::pair {&ada, kBo}, std::pair {&bo, kAda}}) {
            device->coordinator.updateLocalOutput(OutputDeviceKind::speakers);
            device->coordinator.update({{other, std::nullopt}});
        }
    }

    void run(milliseconds length)
    {
        for (milliseconds at {0}; at < length; at += SmartRoomAudioCoordinator::tickInterval) {
            time.advance(SmartRoomAudioCoordinator::tickInterval);
            QCoreApplication::processEvents();
            deliver(ada, bo, kAda);
            deliver(bo, ada, kBo);
        }
    }

    static void deliver(Device &from, Device &to, const QString &sender)
    {
        const QList<Payload> messages = std::exchange(from.outbox, {});
        for (const Payload &message : messages) {
            to.coordinator.receive(message, sender);
        }
    }

    static void hearTokenOf(Device &device, const QString &identity)
    {
        ASSERT_TRUE(device.ears.events());
        device.ears.events()->onTokenHeard(UltrasonicToken::token(identity));
        QCoreApplication::processEvents();
    }

    ManualClock time;
    Device ada {time};
    Device bo {time};
};

// With no sound between them, each takes the other only for a neighbour it
// assumes; neither may tell the other it shares the room, so neither counts
// as confirmed, and the sound can still rule them apart.
TEST_F(CoordinatorPair, WithoutSoundBetweenThemNeitherConfirmsTheOther)
{
    join();
    run(milliseconds(12000));

    ASSERT_EQ(ada.coordinator.coLocated(), QSet<QString> {kBo}) << "assumed by the missing network group";
    EXPECT_TRUE(ada.coordinator.acoustic().isEmpty());
    EXPECT_TRUE(bo.coordinator.acoustic().isEmpty());
    EXPECT_TRUE(ada.pingsSent.isEmpty());
    EXPECT_TRUE(bo.pingsSent.isEmpty());
}

// Ada hears Bo's token: her pings name him, and her word confirms her on
// Bo's side. Bo heard nothing himself, so his pings name nobody.
TEST_F(CoordinatorPair, APingNamesOnlyWhomThisDeviceHeardAndConfirmsItsSender)
{
    join();
    run(milliseconds(400));
    hearTokenOf(ada, kBo);
    run(milliseconds(12000));

    EXPECT_EQ(ada.coordinator.acoustic(), QSet<QString> {kBo});
    EXPECT_EQ(bo.coordinator.acoustic(), QSet<QString> {kAda}) << "by Ada's word";
    ASSERT_FALSE(ada.pingsSent.isEmpty());
    EXPECT_EQ(ada.pingsSent.last().coLocatedWith, QStringList {kBo});
    EXPECT_TRUE(bo.pingsSent.isEmpty()) << "Bo's belief rests on Ada's word, not on what he heard";

    hearTokenOf(bo, kAda);
    run(milliseconds(6000));
    ASSERT_FALSE(bo.pingsSent.isEmpty());
    EXPECT_EQ(bo.pingsSent.last().coLocatedWith, QStringList {kAda});
}

} // namespace
