#pragma once

#include "call/DeviceKind.h"

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>

#include <functional>
#include <optional>

// The user's device choices and the device options, kept across runs as one
// JSON record under "deviceSettings" in the defaults store. A choice of none
// means the system's default device. Every assignment rewrites the whole
// record, even one that changes nothing; observers hear only of changes. The
// store is read once, at construction. Lives on the main thread.
class DeviceSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isMirrored READ isMirrored WRITE setMirrored NOTIFY isMirroredChanged)
    Q_PROPERTY(bool isAutoPipEnabled READ isAutoPipEnabled WRITE setAutoPipEnabled NOTIFY isAutoPipEnabledChanged)
    Q_PROPERTY(
        bool isPushToTalkEnabled READ isPushToTalkEnabled WRITE setPushToTalkEnabled NOTIFY isPushToTalkEnabledChanged)

public:
    static const QString kDefaultsKey;

    // The six values as they are stored.
    struct Stored
    {
        std::optional<QString> micId;
        std::optional<QString> speakerId;
        std::optional<QString> camId;
        bool mirror = true;
        bool autoPipEnabled = true;
        bool pushToTalk = false;

        // None for anything but a JSON object with the three booleans, and
        // the ids as texts or null where present.
        static std::optional<Stored> decode(const QByteArray &json);
        QByteArray encoded() const;

        bool operator==(const Stored &) const = default;
    };

    // The defaults must outlive the settings. A record that cannot be read
    // gives the defaults of every value and stays as it is in the store.
    explicit DeviceSettings(QSettings &defaults, QObject *parent = nullptr);

    const std::optional<QString> &microphoneId() const { return m_values.micId; }
    void setMicrophoneId(const std::optional<QString> &id);
    const std::optional<QString> &speakerId() const { return m_values.speakerId; }
    void setSpeakerId(const std::optional<QString> &id);
    // A camera's id as the device catalogue gives it.
    const std::optional<QString> &cameraId() const { return m_values.camId; }
    void setCameraId(const std::optional<QString> &id);
    // The own camera picture is shown mirrored.
    bool isMirrored() const { return m_values.mirror; }
    void setMirrored(bool isMirrored);
    bool isAutoPipEnabled() const { return m_values.autoPipEnabled; }
    void setAutoPipEnabled(bool isEnabled);
    bool isPushToTalkEnabled() const { return m_values.pushToTalk; }
    void setPushToTalkEnabled(bool isEnabled);

    // The choice of that kind, and its assignment.
    const std::optional<QString> &selection(DeviceKind kind) const;
    void setSelection(DeviceKind kind, const std::optional<QString> &id);

    // Told the id of a chosen device the call found missing, after the
    // choice went back to the default.
    std::function<void(const QString &id)> onSelectionLost;

signals:
    void microphoneIdChanged();
    void speakerIdChanged();
    void cameraIdChanged();
    void isMirroredChanged();
    void isAutoPipEnabledChanged();
    void isPushToTalkEnabledChanged();

private:
    template<typename T> void assign(T Stored::*field, const T &value, void (DeviceSettings::*changed)());
    void persist();

    QSettings &m_defaults;
    Stored m_values;
};
