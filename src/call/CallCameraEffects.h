#pragma once

#include "effects/CameraEffects.h"
#include "platform/clock/Sleeper.h"
#include "platform/mediaroom/MediaRoom.h"
#include "workspace/CameraEffectsPreferences.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <memory>
#include <optional>

class Localization;

// The effects on the call's own camera, kept across camera tracks and calls:
// the settings for the camera now and for every later track, the own
// bubble's filter shortcut, and the short text the own bubble shows about it.
// The call engine owns one for its whole run. Lives on the main thread.
class CallCameraEffects : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call engine owns the camera effects.")
    // Empty when the own bubble shows no short text.
    Q_PROPERTY(QString ownTransientLabel READ ownTransientLabelText NOTIFY ownTransientLabelChanged)

public:
    static constexpr std::chrono::milliseconds kTransientLabelDuration {1400};

    // room and localization must outlive this; sleep times the short text.
    CallCameraEffects(MediaRoom &room, const Localization &localization, Sleeper sleep, QObject *parent = nullptr);

    CameraEffects &effects() const { return *m_effects; }
    const CameraEffectsPreferences &pending() const { return m_pending; }
    // The settings for the camera now and for every later camera track.
    void apply(const CameraEffectsPreferences &effects);
    // Gives the room's published camera track a fresh processor; without
    // one, nothing happens and the settings wait for the next track.
    void attach();
    // The own bubble's filter shortcut: refused, with a short notice, while a
    // background effect or face framing is on.
    void applyOwnFilter(CameraFilter filter);
    // Shows the text on the own bubble for kTransientLabelDuration.
    void showOwnTransientLabel(const QString &text);
    void endTransientLabel();
    const std::optional<QString> &ownTransientLabel() const { return m_ownTransientLabel; }
    QString ownTransientLabelText() const { return m_ownTransientLabel.value_or(QString()); }

signals:
    void ownTransientLabelChanged();
    // The filter shortcut changed the settings, which are to be saved.
    void ownFilterApplied(const CameraEffectsPreferences &effects);

private:
    static QCoro::Task<> clearingTransientLabel(QPointer<CallCameraEffects> self, quint64 generation);
    void setOwnTransientLabel(const std::optional<QString> &label);

    MediaRoom &m_room;
    const Localization &m_localization;
    Sleeper m_sleep;
    std::unique_ptr<CameraEffects> m_effects;
    CameraEffectsPreferences m_pending;
    std::optional<QString> m_ownTransientLabel;
    // Moves on with every new label and at its end, so an older label's
    // clearing does nothing.
    quint64 m_transientLabelGeneration = 0;
};
