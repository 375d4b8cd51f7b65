#pragma once

#include "platform/clock/Alarm.h"
#include "platform/clock/Sleeper.h"
#include "platform/hotkeys/HotKeyBackend.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

// The system-wide call keys: registered while a call is connected, they drive
// the call from whichever application is in front. Presses of the plain keys
// reach onAction; the held key (push to talk) reaches onHeldAction on press
// and on release. Main thread only.
class GlobalHotKeys : public QObject
{
    Q_OBJECT

public:
    // The raw value is the hot-key id.
    enum class Action : quint32 {
        toggleMicrophone = 1,
        toggleCamera = 2,
        leaveCall = 3,
        toggleFloatingDock = 4,
        toggleScreenShare = 5,
        toggleDeafen = 6,
        pushToTalk = 7,
    };

    struct Combination
    {
        Action action;
        int key;
        int modifiers;
        // As the log and the shortcut list name it.
        const char *keyText;
    };

    // The application's own combinations carry this signature ("PLDX").
    static constexpr quint32 kSignature = (quint32('P') << 24) | (quint32('L') << 16) | (quint32('D') << 8) | 'X';
    // X tells nobody when a client lets a key go (another Plendix leaving
    // its call): while registered, the keys another program held are asked
    // for again this often.
    static constexpr std::chrono::milliseconds kRetryInterval {2000};

    // In registration order. Super stands where other desktops put their
    // command key: Ctrl+Shift+V and C paste and copy in terminals, and
    // Alt+Space and Super+Space belong to the window menu and the input
    // sources.
    static const std::array<Combination, 7> &combinations();
    static const Combination &combination(Action action);
    static QString keyText(Action action);
    // None outside 1 to 7.
    static std::optional<Action> action(quint32 rawValue);

    // The one that receives the backend's events; none once it is gone.
    static GlobalHotKeys *current();

    // backend must outlive the hot keys. The tries of keys held elsewhere
    // wait on `sleep`; without one, in real time.
    explicit GlobalHotKeys(HotKeyBackend &backend, QObject *parent = nullptr,
                           std::optional<Sleeper> sleep = std::nullopt);
    ~GlobalHotKeys() override;

    bool includesOptIn() const { return m_includesOptIn; }
    // Takes effect at the next registration after unregisterKeys().
    void setIncludesOptIn(bool includes) { m_includesOptIn = includes; }

    // Does nothing while any combination is registered. A refused
    // combination is logged and left out; the others still work, and those
    // another program holds are taken as soon as it lets them go, until
    // unregisterKeys().
    void registerKeys();
    // A held key is released first: its release is delivered.
    void unregisterKeys();
    const QList<Action> &registrations() const { return m_registrations; }
    // The keys another program held at the last registration; they stay
    // listed until a registration, or a later try of it, takes them.
    const QList<Action> &heldElsewhere() const { return m_heldElsewhere; }

    // An event of another signature, or of an id that names no action,
    // is not the application's: false.
    static bool receive(const HotKeyEvent &event);

    std::function<void(Action)> onAction;
    std::function<void(Action, bool isPress)> onHeldAction;
    // Told once in the life of the hot keys, the first time a registration
    // finds keys that another program holds, with their key texts: the user
    // hears of it once, not at every call.
    std::function<void(const QStringList &keyTexts)> onFirstHeldElsewhere;

signals:
    void heldElsewhereChanged();

private:
    void deliver(Action action, bool isPress);
    void retryHeldElsewhere();
    void setHeldElsewhere(const QList<Action> &actions);

    HotKeyBackend &m_backend;
    bool m_includesOptIn = false;
    bool m_isHandlerInstalled = false;
    QList<Action> m_registrations;
    QList<Action> m_heldElsewhere;
    bool m_hasToldHeldElsewhere = false;
    // Held keys pressed and not yet released.
    QList<Action> m_heldDown;
    Alarm m_retry;
};
