/*
 * Checks a device catalogue against a fake computer whose device lists the tests change. The
 * catalogue asks the computer for nothing until a list is first read; after that, a reported
 * change makes it read again through the event loop and signal the lists that differ. Tests
 * therefore change the source, then run the loop or call rescan, and compare cached lists with
 * signal counts. Looking up one camera by id goes to the computer directly instead of the cache.
 */
#include "call/DeviceCatalog.h"
#include "call/DevicePrinters.h"
#include "platform/devices/ListedDeviceSource.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const DeviceOption kBuiltIn {QStringLiteral("builtin"), QStringLiteral("Built-in"), true};
const DeviceOption kHeadset {QStringLiteral("usb-1"), QStringLiteral("USB Headset"), false};

// The catalogue over a computer whose devices the test changes, once a view
// has read its lists; each list's notices are counted.
class DeviceCatalogTest : public ::testing::Test
{
protected:
    DeviceCatalogTest()
    {
        devices.setAudioInputs({kBuiltIn, kHeadset});
        devices.setAudioOutputs({kBuiltIn});
        devices.setCameras({kHeadset});
        // Built after the devices are in place, and read once before the spies are attached. That
        // read makes the catalogue follow later changes, and the spies count only what comes after
        // it.
        catalog = std::make_unique<DeviceCatalog>(devices);
        catalog->microphones();
        microphones = std::make_unique<QSignalSpy>(catalog.get(), &DeviceCatalog::microphonesChanged);
        speakers = std::make_unique<QSignalSpy>(catalog.get(), &DeviceCatalog::speakersChanged);
        cameras = std::make_unique<QSignalSpy>(catalog.get(), &DeviceCatalog::camerasChanged);
    }

    // Declared first so that it outlives the catalogue, which is built over it.
    ListedDeviceSource devices;
    std::unique_ptr<DeviceCatalog> catalog;
    std::unique_ptr<QSignalSpy> microphones;
    std::unique_ptr<QSignalSpy> speakers;
    std::unique_ptr<QSignalSpy> cameras;
};

TEST_F(DeviceCatalogTest, ReadsEveryListAtOnceInTheSystemsOrder)
{
    EXPECT_EQ(catalog->microphones(), (QList<DeviceOption> {kBuiltIn, kHeadset}));
    EXPECT_EQ(catalog->speakers(), QList<DeviceOption> {kBuiltIn});
    EXPECT_EQ(catalog->ids(DeviceKind::microphone), (QStringList {QStringLiteral("builtin"), QStringLiteral("usb-1")}));
    EXPECT_EQ(catalog->ids(DeviceKind::speaker), QStringList {QStringLiteral("builtin")});
    EXPECT_EQ(catalog->ids(DeviceKind::camera), QStringList {QStringLiteral("usb-1")});
}

TEST_F(DeviceCatalogTest, AnIdenticalRefreshIsSilent)
{
    devices.setAudioInputs({kBuiltIn, kHeadset});
    devices.setAudioOutputs({kBuiltIn});
    devices.setCameras({kHeadset});
    // Lets the change reports waiting in the event loop arrive; rescan then covers the direct path
    // as well. Neither may signal, because the contents are equal.
    ASSERT_TRUE(runUntilIdle());
    catalog->rescan();

    EXPECT_EQ(microphones->count(), 0);
    EXPECT_EQ(speakers->count(), 0);
    EXPECT_EQ(cameras->count(), 0);
}

// A new microphone list to replace the built-in and headset pair the fixture starts with.
struct ListChange
{
    const char *name;
    QList<DeviceOption> microphones;
};

void PrintTo(const ListChange &c, std::ostream *out)
{
    *out << c.name;
}

class DeviceCatalogChange : public DeviceCatalogTest, public ::testing::WithParamInterface<ListChange>
{
};

TEST_P(DeviceCatalogChange, NotifiesOnlyTheListThatChanged)
{
    devices.setAudioInputs(GetParam().microphones);

    // The spy's wait only notices signals emitted after it is called, so the notice has to come
    // through the event loop and not from within the setter.
    ASSERT_TRUE(microphones->wait(1000));
    EXPECT_EQ(catalog->microphones(), GetParam().microphones);
    EXPECT_EQ(microphones->count(), 1);
    EXPECT_EQ(speakers->count(), 0);
    EXPECT_EQ(cameras->count(), 0);
}

// Takes the device by value, so the shared constants stay as they are.
DeviceOption renamed(DeviceOption device, const QString &name)
{
    device.name = name;
    return device;
}

DeviceOption asDefault(DeviceOption device, bool isDefault)
{
    device.isSystemDefault = isDefault;
    return device;
}

// Each case differs from the starting list in one respect, so equality has to cover order, name,
// default mark and length. DefaultMark keeps ids and order and only moves the flag from one device
// to the other.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, DeviceCatalogChange,
    ::testing::Values(ListChange {"Order", {kHeadset, kBuiltIn}},
                      ListChange {"Name", {kBuiltIn, renamed(kHeadset, QStringLiteral("USB Headset (2)"))}},
                      ListChange {"DefaultMark", {asDefault(kBuiltIn, false), asDefault(kHeadset, true)}},
                      ListChange {"Unplugged", {kBuiltIn}}, ListChange {"NoneLeft", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceCatalogTest, NoMicrophonesGiveNoIds)
{
    devices.setAudioInputs({});
    catalog->rescan();

    EXPECT_TRUE(catalog->microphones().isEmpty());
    EXPECT_TRUE(catalog->ids(DeviceKind::microphone).isEmpty());
}

TEST_F(DeviceCatalogTest, ACameraIsNeverTheSystemDefault)
{
    // The source marks this device as default on purpose; the catalogue has to clear the flag both
    // in its list and in the single lookup.
    devices.setCameras({kBuiltIn});
    catalog->rescan();

    EXPECT_EQ(catalog->cameras(), QList<DeviceOption> {asDefault(kBuiltIn, false)});
    EXPECT_EQ(catalog->camera(kBuiltIn.id), asDefault(kBuiltIn, false));
}

TEST_F(DeviceCatalogTest, ACameraIsLookedUpAsTheSystemFindsItNow)
{
    // The event loop is not run after this, so the cached ids still name the headset while the
    // direct lookup already finds no camera.
    devices.setCameras({});

    EXPECT_EQ(catalog->ids(DeviceKind::camera), QStringList {kHeadset.id});
    EXPECT_EQ(catalog->camera(kHeadset.id), std::nullopt);
    EXPECT_EQ(catalog->camera(std::nullopt), std::nullopt);
    devices.setCameras({kBuiltIn, kHeadset});
    EXPECT_EQ(catalog->camera(kHeadset.id), kHeadset);
    // Ids are compared with case: "USB-1" does not match "usb-1".
    EXPECT_EQ(catalog->camera(QStringLiteral("USB-1")), std::nullopt);
}

// Counts how often its microphones are read.
class CountingDeviceSource final : public ListedDeviceSource
{
public:
    QList<DeviceOption> audioInputs() const override
    {
        ++reads;
        return ListedDeviceSource::audioInputs();
    }

    // Mutable because the overridden reader is const. One microphone read stands for one scan of
    // the computer.
    mutable int reads = 0;
};

TEST(DeviceCatalogLifetime, TheSystemIsAskedOnlyWhenAListIsFirstReadAndFromThenOnAfterEveryChange)
{
    CountingDeviceSource computer;
    computer.setAudioInputs({kBuiltIn});
    DeviceCatalog catalog(computer);
    // A change before the first read must not cause a scan either, even once its report has had
    // time to arrive.
    computer.setAudioInputs({kHeadset});
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(computer.reads, 0) << "the system was asked before anyone read a list";

    const QSignalSpy cameras(&catalog, &DeviceCatalog::camerasChanged);
    const QSignalSpy microphones(&catalog, &DeviceCatalog::microphonesChanged);
    EXPECT_EQ(catalog.ids(DeviceKind::microphone), QStringList {kHeadset.id}) << "the first read is not complete";
    EXPECT_EQ(catalog.microphones(), QList<DeviceOption> {kHeadset});
    // Two queries, one scan: the first filled the cache and the second was answered from it.
    EXPECT_EQ(computer.reads, 1);

    computer.setAudioInputs({kBuiltIn, kHeadset});
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(computer.reads, 2);
    EXPECT_EQ(catalog.microphones(), (QList<DeviceOption> {kBuiltIn, kHeadset}));
    // The change is the one notice; the first read, made with both spies already attached, added
    // none.
    EXPECT_EQ(microphones.count(), 1);
    EXPECT_EQ(cameras.count(), 0) << "the first read told observers of a list nobody had seen";
}

TEST(DeviceCatalogLifetime, AChangeReportedAfterTheCatalogueIsGoneReadsNothing)
{
    CountingDeviceSource computer;
    auto catalog = std::make_unique<DeviceCatalog>(computer);
    catalog->microphones();
    // Drains whatever is still waiting, so that the counter reset below starts from a quiet state.
    ASSERT_TRUE(runUntilIdle());
    computer.reads = 0;

    computer.setAudioInputs({kHeadset});
    // The catalogue goes before the loop runs, while the change report is still undelivered;
    // delivering it must not reach the destroyed object.
    catalog.reset();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(computer.reads, 0) << "the report reached a catalogue that is gone";

    DeviceCatalog next(computer);
    computer.setAudioInputs({kBuiltIn});
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(next.microphones(), QList<DeviceOption> {kBuiltIn}) << "a later catalogue still follows the computer";
}

} // namespace
