/*
 * Translates between the call engine's device state and the plain values a QML picker can hold.
 * Options, selections and flags are read from the session on each request and not cached; the
 * engine's signals are merged into a few of the model's own, which make the pickers read again.
 * Choices go the other way through choose, which turns a picker's value back into an optional
 * device id.
 */
#include "ui/settingswindow/DeviceCardsModel.h"

#include "ui/kit/Connections.h"
#include "ui/kit/ViewLocalization.h"

namespace {

const QString kSystemDefaultKey = QStringLiteral("settings.deviceSelect.systemDefault");

// With no device of a kind there is no default to follow either: the one row
// says that there is none.
QString onlyRowKey(DeviceKind kind, const QList<DeviceOption> &devices)
{
    if (!devices.isEmpty()) {
        return kSystemDefaultKey;
    }
    switch (kind) {
    case DeviceKind::microphone: return QStringLiteral("settings.deviceSelect.noMicrophone");
    case DeviceKind::speaker: return QStringLiteral("settings.deviceSelect.noSpeaker");
    case DeviceKind::camera: return QStringLiteral("settings.deviceSelect.noCamera");
    }
    return kSystemDefaultKey;
}

QVariantMap row(const QVariant &value, const QString &title)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("title"), title}};
}

} // namespace

DeviceCardsModel::DeviceCardsModel(QObject *parent)
    : QObject(parent)
{
    // Row titles are translated when they are read, so a change of language has to make the
    // pickers read them again.
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, &DeviceCardsModel::optionsChanged);
}

void DeviceCardsModel::setSession(CallSession *session)
{
    if (m_session == session) {
        return;
    }
    // The former session may live on, and its signals must no longer refresh the cards.
    disconnectAll(m_connections);
    m_session = session;
    if (session) {
        DeviceCatalog *catalog = &session->ownMedia()->devices();
        DeviceSettings *settings = &session->ownMedia()->deviceSettings();
        m_connections = {
            connect(catalog, &DeviceCatalog::microphonesChanged, this, &DeviceCardsModel::optionsChanged),
            connect(catalog, &DeviceCatalog::speakersChanged, this, &DeviceCardsModel::optionsChanged),
            connect(catalog, &DeviceCatalog::camerasChanged, this, &DeviceCardsModel::optionsChanged),
            connect(settings, &DeviceSettings::microphoneIdChanged, this, &DeviceCardsModel::selectionChanged),
            connect(settings, &DeviceSettings::speakerIdChanged, this, &DeviceCardsModel::selectionChanged),
            connect(settings, &DeviceSettings::cameraIdChanged, this, &DeviceCardsModel::selectionChanged),
            connect(settings, &DeviceSettings::isMirroredChanged, this, &DeviceCardsModel::flagsChanged),
            connect(settings, &DeviceSettings::isPushToTalkEnabledChanged, this, &DeviceCardsModel::flagsChanged),
            connect(session->ownMedia(), &CallOwnMedia::deviceNoticeChanged, this,
                    &DeviceCardsModel::deviceNoticeChanged),
        };
    }
    // No engine signal reports the switch itself, so everything that depends on the session is
    // announced by hand, after m_session is set, so that readers get the new values.
    emit sessionChanged();
    emit optionsChanged();
    emit selectionChanged();
    emit deviceNoticeChanged();
    emit flagsChanged();
}

QVariantList DeviceCardsModel::options(const QList<DeviceOption> &devices, const QString &systemDefaultTitle)
{
    // Two devices, for example, give three rows: null first, then the two ids.
    QVariantList rows {row(value(std::nullopt), systemDefaultTitle)};
    for (const DeviceOption &device : devices) {
        rows.append(row(device.id, device.name));
    }
    return rows;
}

QVariant DeviceCardsModel::value(const std::optional<QString> &id)
{
    // QML sees a nullptr variant as null, while an empty QVariant would reach it as undefined.
    return id ? QVariant(*id) : QVariant::fromValue(nullptr);
}

std::optional<QString> DeviceCardsModel::deviceId(const QVariant &value)
{
    // The type is tested rather than converted, since toString would turn null into an empty text,
    // which would then count as an id.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

QVariantList DeviceCardsModel::optionsOf(DeviceKind kind) const
{
    // Without a session the devices are unknown rather than absent, so the row offers the system
    // default and does not say that there is none.
    if (!m_session) {
        return options({}, ViewLocalization::shared()->lookUp(kSystemDefaultKey));
    }
    const DeviceCatalog &catalog = m_session->ownMedia()->devices();
    QList<DeviceOption> devices;
    switch (kind) {
    case DeviceKind::microphone: devices = catalog.microphones(); break;
    case DeviceKind::speaker: devices = catalog.speakers(); break;
    case DeviceKind::camera: devices = catalog.cameras(); break;
    }
    // With no camera, for example, the single row carries the noCamera text, but its value is
    // still null.
    return options(devices, ViewLocalization::shared()->lookUp(onlyRowKey(kind, devices)));
}

QVariant DeviceCardsModel::selectionOf(DeviceKind kind) const
{
    // Without a session the value is null, which matches the one row that optionsOf gives then.
    return value(m_session ? m_session->ownMedia()->deviceSettings().selection(kind) : std::nullopt);
}

bool DeviceCardsModel::isMirrored() const
{
    return m_session && m_session->ownMedia()->deviceSettings().isMirrored();
}

void DeviceCardsModel::setMirrored(bool isMirrored)
{
    // No signal is sent from here: flagsChanged follows when the settings report the change.
    if (m_session) {
        m_session->ownMedia()->deviceSettings().setMirrored(isMirrored);
    }
}

bool DeviceCardsModel::isPushToTalkEnabled() const
{
    return m_session && m_session->ownMedia()->deviceSettings().isPushToTalkEnabled();
}

void DeviceCardsModel::setPushToTalkEnabled(bool isEnabled)
{
    if (m_session) {
        m_session->ownMedia()->deviceSettings().setPushToTalkEnabled(isEnabled);
    }
}

void DeviceCardsModel::choose(const QString &kind, const QVariant &value)
{
    const std::optional<DeviceKind> chosenKind = deviceKindNamed(kind);
    if (!m_session || !chosenKind) {
        return;
    }
    const std::optional<QString> id = deviceId(value);
    switch (*chosenKind) {
    case DeviceKind::microphone: m_session->ownMedia()->selectMicrophone(id); return;
    case DeviceKind::speaker:
        // The speaker is stored first, because applySelectedOutputDevice is given no id and goes
        // by the selection already made.
        m_session->ownMedia()->deviceSettings().setSpeakerId(id);
        m_session->ownMedia()->applySelectedOutputDevice();
        return;
    case DeviceKind::camera: m_session->ownMedia()->selectCamera(id); return;
    }
}
