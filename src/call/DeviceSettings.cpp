/*
 * Holds the device choices in memory and mirrors them to the defaults store as one JSON record.
 * The constructor decodes that record once, and getters then answer from m_values alone. Each
 * setter names a field and its signal and leaves the work to assign, which updates the value,
 * persists the whole record and then notifies. A change made to the store by other code is
 * therefore not noticed, and the next assignment overwrites it.
 */
#include "call/DeviceSettings.h"

#include "foundation/DecodingError.h"
#include "foundation/JsonReader.h"
#include "foundation/JsonWriter.h"

#include <QJsonDocument>

const QString DeviceSettings::kDefaultsKey = QStringLiteral("deviceSettings");

namespace {

// These names are the stored format. Renaming a boolean's makes existing records undecodable and
// so resets all six values, while renaming an id's loses that one choice.
const QString kMicId = QStringLiteral("micId");
const QString kSpeakerId = QStringLiteral("speakerId");
const QString kCamId = QStringLiteral("camId");
const QString kMirror = QStringLiteral("mirror");
const QString kAutoPipEnabled = QStringLiteral("autoPipEnabled");
const QString kPushToTalk = QStringLiteral("pushToTalk");

} // namespace

std::optional<DeviceSettings::Stored> DeviceSettings::Stored::decode(const QByteArray &json)
{
    try {
        const JsonReader record = JsonReader::fromDocument(json);
        return Stored {
            .micId = record.optionalString(kMicId),
            .speakerId = record.optionalString(kSpeakerId),
            .camId = record.optionalString(kCamId),
            .mirror = record.boolean(kMirror),
            .autoPipEnabled = record.boolean(kAutoPipEnabled),
            .pushToTalk = record.boolean(kPushToTalk),
        };
    } catch (const DecodingError &) {
        // One unreadable member rejects the whole record; nothing is salvaged from the rest.
        return std::nullopt;
    }
}

QByteArray DeviceSettings::Stored::encoded() const
{
    QJsonObject record {{kMirror, mirror}, {kAutoPipEnabled, autoPipEnabled}, {kPushToTalk, pushToTalk}};
    // A choice of none leaves its member out, which decode reads back as none.
    JsonWriter::insertIfPresent(record, kMicId, micId);
    JsonWriter::insertIfPresent(record, kSpeakerId, speakerId);
    JsonWriter::insertIfPresent(record, kCamId, camId);
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// On a first run the key is missing, its value converts to empty bytes, decode gives none and the
// defaults of Stored apply.
DeviceSettings::DeviceSettings(QSettings &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_values(Stored::decode(defaults.value(kDefaultsKey).toByteArray()).value_or(Stored {}))
{
}

void DeviceSettings::setMicrophoneId(const std::optional<QString> &id)
{
    assign(&Stored::micId, id, &DeviceSettings::microphoneIdChanged);
}

void DeviceSettings::setSpeakerId(const std::optional<QString> &id)
{
    assign(&Stored::speakerId, id, &DeviceSettings::speakerIdChanged);
}

void DeviceSettings::setCameraId(const std::optional<QString> &id)
{
    assign(&Stored::camId, id, &DeviceSettings::cameraIdChanged);
}

void DeviceSettings::setMirrored(bool isMirrored)
{
    assign(&Stored::mirror, isMirrored, &DeviceSettings::isMirroredChanged);
}

void DeviceSettings::setAutoPipEnabled(bool isEnabled)
{
    assign(&Stored::autoPipEnabled, isEnabled, &DeviceSettings::isAutoPipEnabledChanged);
}

void DeviceSettings::setPushToTalkEnabled(bool isEnabled)
{
    assign(&Stored::pushToTalk, isEnabled, &DeviceSettings::isPushToTalkEnabledChanged);
}

const std::optional<QString> &DeviceSettings::selection(DeviceKind kind) const
{
    switch (kind) {
    case DeviceKind::microphone: return m_values.micId;
    case DeviceKind::speaker: return m_values.speakerId;
    case DeviceKind::camera: break;
    }
    // Reached for the camera only; standing after the switch, it also gives every path a return
    // value.
    return m_values.camId;
}

void DeviceSettings::setSelection(DeviceKind kind, const std::optional<QString> &id)
{
    switch (kind) {
    case DeviceKind::microphone: setMicrophoneId(id); return;
    case DeviceKind::speaker: setSpeakerId(id); return;
    case DeviceKind::camera: setCameraId(id); return;
    }
}

template<typename T> void DeviceSettings::assign(T Stored::*field, const T &value, void (DeviceSettings::*changed)())
{
    // Compared before the field is overwritten, or no change would ever be seen. The signal comes
    // last, so an observer finds both the field and the settings object already updated.
    const bool differs = m_values.*field != value;
    m_values.*field = value;
    persist();
    if (differs) {
        emit(this->*changed)();
    }
}

// Written as JSON text, which the store keeps readable.
void DeviceSettings::persist()
{
    m_defaults.setValue(kDefaultsKey, QString::fromUtf8(m_values.encoded()));
}
