/*
 * Checks that device choices survive from one run to the next as a single JSON record under one
 * settings key. Each test gets its own settings file in a temporary folder, and nextRun builds a
 * fresh settings object over it to stand for a restart. Records are either written raw, to see how
 * reading treats them, or made by the setters and read back. A record counts only as a whole: one
 * missing or mistyped value gives the defaults for all of them.
 */
#include "call/DeviceSettings.h"
#include "call/DevicePrinters.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Stored = DeviceSettings::Stored;

// Settings over a defaults file of their own, read again as a new run would.
class DeviceSettingsTest : public ::testing::Test
{
protected:
    // Opens the file on first use and returns the same store from then on, so successive runs see
    // each other's writes.
    QSettings &store()
    {
        if (!m_store) {
            m_store
                = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        }
        return *m_store;
    }
    // A new instance over the same store: what the next run reads.
    std::unique_ptr<DeviceSettings> nextRun() { return std::make_unique<DeviceSettings>(store()); }
    void storeRecord(const QByteArray &json) { store().setValue(DeviceSettings::kDefaultsKey, json); }
    // Uses the store directly without opening it, so store or nextRun must have been called
    // earlier in the test.
    QJsonObject storedRecord() const
    {
        return QJsonDocument::fromJson(m_store->value(DeviceSettings::kDefaultsKey).toByteArray()).object();
    }
    // Gathers the six values in the field order of Stored, so a whole settings object can be
    // compared at once.
    Stored valuesOf(const DeviceSettings &settings) const
    {
        return Stored {settings.microphoneId(), settings.speakerId(),        settings.cameraId(),
                       settings.isMirrored(),   settings.isAutoPipEnabled(), settings.isPushToTalkEnabled()};
    }

private:
    // Declared before the store so that it is destroyed after it: QSettings writes pending changes
    // when destroyed and still needs the folder then.
    QTemporaryDir m_folder;
    std::unique_ptr<QSettings> m_store;
};

// A raw record and the values it must read as.
struct StoredCase
{
    const char *name;
    const char *json; // none: nothing stored
    Stored expected;
};

void PrintTo(const StoredCase &c, std::ostream *out)
{
    *out << c.name;
}

class DeviceSettingsReading : public DeviceSettingsTest, public ::testing::WithParamInterface<StoredCase>
{
};

TEST_P(DeviceSettingsReading, TakesAWholeRecordOrNothingOfIt)
{
    const StoredCase &c = GetParam();
    // A null pointer means the key is never written, which differs from writing an unusable
    // record.
    if (c.json) {
        storeRecord(QByteArray(c.json));
    }

    const auto settings = nextRun();

    EXPECT_EQ(valuesOf(*settings), c.expected);
    if (c.json) {
        // Reading must leave the record byte for byte as it was, including unknown keys such as
        // "other" and records that were rejected.
        EXPECT_EQ(store().value(DeviceSettings::kDefaultsKey).toByteArray(), QByteArray(c.json));
    }
}

const Stored kDefaults {};

// The three booleans are required and must be real booleans; the ids may be missing or null. An id
// of another type spoils the record, so with micId 7 the valid mirror value is lost too. In
// WithoutPushToTalk the good micId "m" is likewise dropped.
INSTANTIATE_TEST_SUITE_P(
    Records, DeviceSettingsReading,
    ::testing::Values(
        StoredCase {"NothingStored", nullptr, kDefaults},
        StoredCase {"Full",
                    R"({"micId":"m","speakerId":"s","camId":"c","mirror":false,"autoPipEnabled":false,)"
                    R"("pushToTalk":true,"other":1})",
                    Stored {QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("c"), false, false, true}},
        StoredCase {"OnlyTheBooleans", R"({"mirror":false,"autoPipEnabled":true,"pushToTalk":false})",
                    Stored {std::nullopt, std::nullopt, std::nullopt, false, true, false}},
        StoredCase {"NullIdsAreAbsent",
                    R"({"micId":null,"speakerId":"s","camId":null,"mirror":true,"autoPipEnabled":true,)"
                    R"("pushToTalk":true})",
                    Stored {std::nullopt, QStringLiteral("s"), std::nullopt, true, true, true}},
        StoredCase {"WithoutPushToTalk", R"({"micId":"m","mirror":false,"autoPipEnabled":false})", kDefaults},
        StoredCase {"WithoutMirror", R"({"micId":"m","autoPipEnabled":false,"pushToTalk":true})", kDefaults},
        StoredCase {"WithoutAutoPip", R"({"micId":"m","mirror":false,"pushToTalk":true})", kDefaults},
        StoredCase {"BooleanAsText", R"({"mirror":"false","autoPipEnabled":true,"pushToTalk":true})", kDefaults},
        StoredCase {"IdAsNumber", R"({"micId":7,"mirror":false,"autoPipEnabled":true,"pushToTalk":true})", kDefaults},
        StoredCase {"Malformed", R"({"mirror":false,)", kDefaults}, StoredCase {"NotAnObject", "[true]", kDefaults},
        StoredCase {"Empty", "", kDefaults}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceSettingsTest, EveryAssignmentIsThereInTheNextRun)
{
    const auto settings = nextRun();
    settings->setMicrophoneId(QStringLiteral("m"));
    settings->setSpeakerId(QStringLiteral("s"));
    settings->setCameraId(QStringLiteral("c"));
    settings->setMirrored(false);
    settings->setAutoPipEnabled(false);
    settings->setPushToTalkEnabled(true);

    const Stored expected {QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("c"), false, false, true};
    // The first settings object is still alive here, so each setter has to store its value at once
    // and not on destruction.
    EXPECT_EQ(valuesOf(*nextRun()), expected);
    EXPECT_EQ(Stored::decode(expected.encoded()), expected);
}

TEST_F(DeviceSettingsTest, ChangingOneValueKeepsTheOthers)
{
    storeRecord(R"({"micId":"m","camId":"c","mirror":true,"autoPipEnabled":false,"pushToTalk":true})");

    // Acts on a temporary object that reads the record, changes one value and writes the whole
    // record back. The speaker, absent before, stays absent.
    nextRun()->setMirrored(false);

    EXPECT_EQ(valuesOf(*nextRun()),
              (Stored {QStringLiteral("m"), std::nullopt, QStringLiteral("c"), false, false, true}));
}

TEST_F(DeviceSettingsTest, NoChoiceLeavesItsKeyOut)
{
    const auto settings = nextRun();
    settings->setMicrophoneId(QStringLiteral("m"));
    settings->setMicrophoneId(std::nullopt);

    // A cleared choice removes micId instead of storing null, while the booleans are always
    // written. QJsonObject returns its keys sorted, hence the alphabetical order.
    EXPECT_EQ(storedRecord().keys(),
              (QStringList {QStringLiteral("autoPipEnabled"), QStringLiteral("mirror"), QStringLiteral("pushToTalk")}));
}

TEST_F(DeviceSettingsTest, AnUnchangedValueIsStoredAgainWithoutANotice)
{
    const auto settings = nextRun();
    settings->setCameraId(QStringLiteral("c"));
    QSignalSpy changed(settings.get(), &DeviceSettings::cameraIdChanged);
    // With the record gone, setting the same camera again shows that the setter writes even when
    // nothing changed; only the signal depends on a difference.
    store().remove(DeviceSettings::kDefaultsKey);

    settings->setCameraId(QStringLiteral("c"));

    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(storedRecord().value(QStringLiteral("camId")).toString(), QStringLiteral("c"));
}

TEST_F(DeviceSettingsTest, SelectionReadsAndWritesTheKindsChoice)
{
    const auto settings = nextRun();
    for (DeviceKind kind : kDeviceKinds) {
        // Gives each kind a different id, such as "speaker-id", so a mix-up between kinds would
        // show in the getters below.
        settings->setSelection(kind, rawValue(kind) + QStringLiteral("-id"));
    }

    EXPECT_EQ(settings->microphoneId(), QStringLiteral("microphone-id"));
    EXPECT_EQ(settings->speakerId(), QStringLiteral("speaker-id"));
    EXPECT_EQ(settings->cameraId(), QStringLiteral("camera-id"));
    EXPECT_EQ(settings->selection(DeviceKind::camera), settings->cameraId());
}

TEST(DeviceKind, RawValuesAndNameKeys)
{
    EXPECT_EQ(deviceKindNamed(QStringLiteral("microphone")), DeviceKind::microphone);
    EXPECT_EQ(deviceKindNamed(QStringLiteral("speaker")), DeviceKind::speaker);
    EXPECT_EQ(deviceKindNamed(QStringLiteral("camera")), DeviceKind::camera);
    // Names match with case, and an unknown one gives no value instead of some default kind.
    EXPECT_EQ(deviceKindNamed(QStringLiteral("Camera")), std::nullopt);
    EXPECT_EQ(nameKey(DeviceKind::speaker), QStringLiteral("room.deviceNotice.speaker"));
}

} // namespace
